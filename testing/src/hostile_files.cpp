// Sparse files.
#include "kel_testing/hostile_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kel_testing {
namespace {

// Creates a file that begins with given bytes and has a given size, without writing the remainder.
// Failures come back as text with the path, the step and the system's reason, which is read from
// errno and so has to be taken before close() can change it.
std::unexpected<std::string> file_failure(const std::filesystem::path& path,
                                          std::string_view what) {
  return std::unexpected(path.string() + ": " + std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

std::expected<void, std::string> write_sparse_file(const std::filesystem::path& path,
                                                   std::string_view head, std::uint64_t size) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) return file_failure(path, "cannot create");
  std::expected<void, std::string> result;
  // A write may take only part of the bytes, so the loop goes on with the rest; an interrupted one
  // is tried again.
  for (std::string_view rest = head; !rest.empty() && result;) {
    const ssize_t written = ::write(descriptor, rest.data(), rest.size());
    if (written < 0) {
      if (errno != EINTR) result = file_failure(path, "cannot write");
      continue;
    }
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  // A head of 3 bytes and a size of 1000 leave 997 bytes that read as zero. A size below the
  // head's length cuts the head short.
  if (result && ::ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
    result = file_failure(path, "cannot extend");
  }
  ::close(descriptor);
  return result;
}

}  // namespace kel_testing
