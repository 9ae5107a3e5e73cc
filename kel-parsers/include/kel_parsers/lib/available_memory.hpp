// How much memory this process can take for a large buffer: what the system says it can give
// without swapping, within the limits the user set on the process (a shell's `ulimit -v` or
// `ulimit -d`, the memory cap of its control group).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kel_parsers {

// In bytes; none where the system tells nothing.
std::optional<std::uint64_t> available_memory();

// A "Name:   1234 kB" line of /proc/meminfo or /proc/self/status, in bytes.
std::optional<std::uint64_t> kilobyte_field(std::string_view text, std::string_view name);

// The least room left under the memory caps of the control group that /proc/self/cgroup's text
// names and of every group above it, in the hierarchy mounted at `hierarchy`; none without caps.
// The files a group caches count as free, since the system drops them before it refuses memory.
std::optional<std::uint64_t> control_group_room(const std::filesystem::path& hierarchy,
                                                std::string_view self_cgroup);

}  // namespace kel_parsers
