// The memory figures of Linux: /proc/meminfo, the process's own size against its resource
// limits, and the caps of its control groups.
#include "kel_parsers/lib/available_memory.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <limits>
#include <string>

#include "control_group_memory.hpp"
#include "system_text.hpp"

namespace kel_parsers {
namespace {

void take_least(std::optional<std::uint64_t>& least, std::optional<std::uint64_t> room) {
  if (room) least = least ? std::min(*least, *room) : *room;
}

// What a resource limit leaves beyond what the process already uses of it.
std::optional<std::uint64_t> room_under_limit(int resource, std::optional<std::uint64_t> used) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
  const std::uint64_t cap = limit.rlim_cur;
  return cap - std::min(cap, used.value_or(0));
}

}  // namespace

std::optional<std::uint64_t> kilobyte_field(std::string_view text, std::string_view name) {
  const auto rest = system_text::field(text, name, ':');
  if (!rest) return std::nullopt;
  const auto kilobytes = system_text::leading_number(*rest);
  constexpr std::uint64_t kKilobyte = 1024;
  if (!kilobytes || *kilobytes > std::numeric_limits<std::uint64_t>::max() / kKilobyte) {
    return std::nullopt;
  }
  return *kilobytes * kKilobyte;
}

std::optional<std::uint64_t> available_memory(const std::filesystem::path& root) {
  std::optional<std::uint64_t> least =
      kilobyte_field(system_text::read(root / "proc/meminfo"), "MemAvailable");
  const std::string status = system_text::read(root / "proc/self/status");
  take_least(least, room_under_limit(RLIMIT_AS, kilobyte_field(status, "VmSize")));
  take_least(least, room_under_limit(RLIMIT_DATA, kilobyte_field(status, "VmData")));
  take_least(least, control_group_room(root));
  return least;
}

}  // namespace kel_parsers
