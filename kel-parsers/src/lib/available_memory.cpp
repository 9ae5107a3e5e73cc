// The memory figures of Linux: /proc/meminfo, the process's own size against its resource limits,
// and the cgroup v2 files of its control group and those above it.
#include "kel_parsers/lib/available_memory.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>

namespace kel_parsers {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlank) + 1 - first);
}

// A number at the start of `text`, after blanks.
std::optional<std::uint64_t> leading_number(std::string_view text) {
  text = trimmed(text);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

// The rest of the line of `text` that starts with `name` and then `separator`.
std::optional<std::string_view> field(std::string_view text, std::string_view name,
                                      char separator) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.size() > name.size() && line.starts_with(name) && line[name.size()] == separator) {
      return line.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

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

// The room under one group's own cap; none where it has none.
std::optional<std::uint64_t> group_room(const std::filesystem::path& group) {
  const auto cap = leading_number(read_text(group / "memory.max"));
  if (!cap) return std::nullopt;
  const std::uint64_t current = leading_number(read_text(group / "memory.current")).value_or(0);
  const std::string stat = read_text(group / "memory.stat");
  const auto file_field = field(stat, "file", ' ');
  const std::uint64_t cached = file_field ? leading_number(*file_field).value_or(0) : 0;
  const std::uint64_t used = current - std::min(current, cached);
  return *cap - std::min(*cap, used);
}

}  // namespace

std::optional<std::uint64_t> kilobyte_field(std::string_view text, std::string_view name) {
  const auto rest = field(text, name, ':');
  if (!rest) return std::nullopt;
  const auto kilobytes = leading_number(*rest);
  constexpr std::uint64_t kKilobyte = 1024;
  if (!kilobytes || *kilobytes > std::numeric_limits<std::uint64_t>::max() / kKilobyte) {
    return std::nullopt;
  }
  return *kilobytes * kKilobyte;
}

std::optional<std::uint64_t> control_group_room(const std::filesystem::path& hierarchy,
                                                std::string_view self_cgroup) {
  // The unified hierarchy's line, "0::/user.slice/…".
  const auto path = field(self_cgroup, "0:", ':');
  if (!path) return std::nullopt;
  std::optional<std::uint64_t> least;
  std::filesystem::path group = hierarchy;
  take_least(least, group_room(group));
  for (const auto& part : std::filesystem::path(trimmed(*path)).relative_path()) {
    // A group outside this process's view of the hierarchy, whose caps it cannot read.
    if (part == "..") return least;
    group /= part;
    take_least(least, group_room(group));
  }
  return least;
}

std::optional<std::uint64_t> available_memory() {
  std::optional<std::uint64_t> least = kilobyte_field(read_text("/proc/meminfo"), "MemAvailable");
  const std::string status = read_text("/proc/self/status");
  take_least(least, room_under_limit(RLIMIT_AS, kilobyte_field(status, "VmSize")));
  take_least(least, room_under_limit(RLIMIT_DATA, kilobyte_field(status, "VmData")));
  take_least(least, control_group_room("/sys/fs/cgroup", read_text("/proc/self/cgroup")));
  return least;
}

}  // namespace kel_parsers
