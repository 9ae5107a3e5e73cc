// The import's side of the reader program's fork server: one server per reader program, started
// when this process first opens an HDF5 file and kept while it runs, which starts one reader per
// file. Starting a reader then costs a clone of a process that is set up already, instead of a
// program loaded and set up anew for every file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>

#include "kel_geometry/error.hpp"

namespace kel_parsers::resqml::detail {

// Starts a reader for `file` from the fork server of `program`, starting that server where none
// runs or the one that ran has ended, each within `bound`. The reader is a child of this process,
// holds copies of `socket` (its end of a pair; the caller closes its own copy) and `file`, and may
// take at most `memory_bytes` of address space. Its pid, or the refusal that says the reader
// could not start.
[[nodiscard]] std::expected<pid_t, kel_geometry::ErrorReport> start_reader(
    const std::filesystem::path& program, int socket, int file, std::uint64_t memory_bytes,
    std::chrono::milliseconds bound);

}  // namespace kel_parsers::resqml::detail
