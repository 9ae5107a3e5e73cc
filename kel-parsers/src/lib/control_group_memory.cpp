// Where each hierarchy is mounted (/proc/self/mountinfo), which group of it holds this process
// (/proc/self/cgroup), and what each group on the way down to it allows and uses.
#include "control_group_memory.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "system_text.hpp"

namespace kel_parsers {
namespace {

enum class Hierarchy { Unified, MemoryController };

struct Mount {
  Hierarchy hierarchy;
  // The group the mount shows at its mount point, and that mount point.
  std::filesystem::path group;
  std::filesystem::path point;
};

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool lists(std::string_view comma_separated, std::string_view name) {
  const auto names = split(comma_separated, ',');
  return std::find(names.begin(), names.end(), name) != names.end();
}

// mountinfo writes blanks, line ends and backslashes in paths as a backslash and three octal
// digits.
std::string unescaped(std::string_view text) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) &&
        octal(text[i + 3])) {
      constexpr int kBase = 8;
      plain += static_cast<char>(((text[i + 1] - '0') * kBase + (text[i + 2] - '0')) * kBase +
                                 (text[i + 3] - '0'));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// The control-group file systems of a mountinfo text: "36 35 0:32 /group /sys/fs/cgroup/memory
// rw,relatime - cgroup cgroup rw,memory", optional fields before the "-".
std::vector<Mount> control_group_mounts(std::string_view mountinfo) {
  std::vector<Mount> mounts;
  system_text::for_each_line(mountinfo, [&](std::string_view line) {
    const auto words = split(line, ' ');
    const auto dash = std::find(words.begin(), words.end(), "-");
    constexpr std::ptrdiff_t kBeforeDash = 6;
    constexpr std::ptrdiff_t kAfterDash = 3;
    if (dash - words.begin() < kBeforeDash || words.end() - dash <= kAfterDash) return;
    const std::string_view type = dash[1];
    std::optional<Hierarchy> hierarchy;
    if (type == "cgroup2") hierarchy = Hierarchy::Unified;
    if (type == "cgroup" && lists(dash[3], "memory")) hierarchy = Hierarchy::MemoryController;
    if (hierarchy) mounts.push_back({*hierarchy, unescaped(words[3]), unescaped(words[4])});
  });
  return mounts;
}

// The group of the hierarchy that holds this process, from a /proc/self/cgroup text:
// "0::/path" for the unified one, "4:memory:/path" for the memory controller's.
std::optional<std::filesystem::path> own_group(std::string_view self_cgroup, Hierarchy hierarchy) {
  std::optional<std::filesystem::path> group;
  system_text::for_each_line(self_cgroup, [&](std::string_view line) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const bool named = hierarchy == Hierarchy::Unified ? id == "0" && controllers.empty()
                                                       : lists(controllers, "memory");
    if (named && !group) group = std::filesystem::path(line.substr(second + 1));
  });
  return group;
}

// The way down from `top` to `group` as names of groups; none where `group` does not lie below
// `top` (nor is it), as when the process's group lies outside what the mount shows.
std::optional<std::vector<std::filesystem::path>> way_down(const std::filesystem::path& top,
                                                           const std::filesystem::path& group) {
  const std::filesystem::path from = top.lexically_normal().relative_path();
  const std::filesystem::path to = group.relative_path();
  auto step = to.begin();
  for (const auto& part : from) {
    if (part.empty()) continue;
    if (step == to.end() || *step != part) return std::nullopt;
    ++step;
  }
  std::vector<std::filesystem::path> names;
  for (; step != to.end(); ++step) {
    if (*step == "..") return std::nullopt;
    if (!step->empty() && *step != ".") names.push_back(*step);
  }
  return names;
}

std::optional<std::uint64_t> least_of(std::optional<std::uint64_t> a,
                                      std::optional<std::uint64_t> b) {
  if (a && b) return std::min(*a, *b);
  return a ? a : b;
}

std::uint64_t room_under(std::uint64_t cap, std::uint64_t usage, std::uint64_t cached) {
  const std::uint64_t used = usage - std::min(usage, cached);
  return cap - std::min(cap, used);
}

std::optional<std::uint64_t> stat_figure(std::string_view stat, std::string_view name) {
  const auto value = system_text::field(stat, name, ' ');
  return value ? system_text::number(*value) : std::nullopt;
}

std::optional<std::uint64_t> number_in(const std::filesystem::path& file) {
  return system_text::number(system_text::read(file));
}

// A cgroup v2 group: memory.max ends the group's processes, memory.high slows them down by
// reclaiming their memory; either reads "max" where the group has none.
std::optional<std::uint64_t> unified_room(const std::filesystem::path& group) {
  const auto cap = least_of(number_in(group / "memory.max"), number_in(group / "memory.high"));
  if (!cap) return std::nullopt;
  const std::string stat = system_text::read(group / "memory.stat");
  const std::uint64_t cached =
      stat_figure(stat, "active_file").value_or(0) + stat_figure(stat, "inactive_file").value_or(0);
  return room_under(*cap, number_in(group / "memory.current").value_or(0), cached);
}

// A cgroup v1 group of the memory controller. Without a cap its limit reads as the largest number
// of pages the kernel counts, near 2^63 bytes; its statistics give the least limit of the groups
// above it too, which a container may not see, and its usage counts the groups below it, as the
// "total_" statistics do.
std::optional<std::uint64_t> memory_controller_room(const std::filesystem::path& group) {
  constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;
  const std::string stat = system_text::read(group / "memory.stat");
  auto cap = least_of(number_in(group / "memory.limit_in_bytes"),
                      stat_figure(stat, "hierarchical_memory_limit"));
  if (!cap || *cap >= kNoLimit) return std::nullopt;
  const std::uint64_t cached = stat_figure(stat, "total_active_file").value_or(0) +
                               stat_figure(stat, "total_inactive_file").value_or(0);
  return room_under(*cap, number_in(group / "memory.usage_in_bytes").value_or(0), cached);
}

std::optional<std::uint64_t> room_in(Hierarchy hierarchy, const std::filesystem::path& group) {
  return hierarchy == Hierarchy::Unified ? unified_room(group) : memory_controller_room(group);
}

}  // namespace

std::optional<std::uint64_t> control_group_room(const std::filesystem::path& root) {
  const std::string self_cgroup = system_text::read(root / "proc/self/cgroup");
  std::optional<std::uint64_t> least;
  for (const Mount& mount : control_group_mounts(system_text::read(root / "proc/self/mountinfo"))) {
    const auto group = own_group(self_cgroup, mount.hierarchy);
    if (!group) continue;
    const auto names = way_down(mount.group, *group);
    if (!names) continue;
    std::filesystem::path folder = root / mount.point.relative_path();
    least = least_of(least, room_in(mount.hierarchy, folder));
    for (const auto& name : *names) {
      folder /= name;
      least = least_of(least, room_in(mount.hierarchy, folder));
    }
  }
  return least;
}

}  // namespace kel_parsers
