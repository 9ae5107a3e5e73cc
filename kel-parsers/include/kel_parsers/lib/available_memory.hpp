// How much memory this process can take for a large buffer: what the system says it can give
// without swapping, within the limits the user set on the process (a shell's `ulimit -v` or
// `ulimit -d`, the memory caps of its control groups).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kel_parsers {

// The refusal of a file whose import needs more memory than the process can take, whether a
// reader finds so before it reads or an allocation fails while it does.
inline constexpr std::string_view kNotEnoughMemory =
    "Not enough memory to read this file: the import was stopped.";

// In bytes; none where the system tells nothing. The system's files (/proc, the control-group
// file systems) are read under `root`, which tests point at a folder of their own.
std::optional<std::uint64_t> available_memory(const std::filesystem::path& root = "/");

// A "Name:   1234 kB" line of /proc/meminfo or /proc/self/status, in bytes.
std::optional<std::uint64_t> kilobyte_field(std::string_view text, std::string_view name);

}  // namespace kel_parsers
