// The memory caps that control groups set on this process, under cgroup v2 (the unified
// hierarchy) and under cgroup v1's memory controller, which older container hosts still use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace kel_parsers {

// The least room left under the caps of the control groups that /proc/self/cgroup names and of
// every group above them that /proc/self/mountinfo shows mounted; none without caps. The files are
// read under `root`, the system's "/" but in tests. What the groups hold of files counts as free,
// since the system drops it before it refuses memory.
std::optional<std::uint64_t> control_group_room(const std::filesystem::path& root);

}  // namespace kel_parsers
