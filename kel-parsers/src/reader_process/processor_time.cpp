// Read from /proc/<pid>/stat, whose fields after the program's name are the kernel's.
#include "reader_process/processor_time.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace kel_parsers::reader_process {

std::optional<std::uint64_t> processor_ticks(pid_t pid) {
  std::ifstream stat_file(fmt::format("/proc/{}/stat", pid));
  const std::string stat((std::istreambuf_iterator<char>(stat_file)), {});
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  // After the program's name, which may hold spaces: the state, then utime and stime as the
  // 12th and 13th fields.
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  std::uint64_t user = 0;
  std::uint64_t system = 0;
  for (int index = 1; index <= 11 && fields >> field; ++index) {
  }
  if (!(fields >> user >> system)) return std::nullopt;
  return user + system;
}

}  // namespace kel_parsers::reader_process
