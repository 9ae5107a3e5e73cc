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
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/descriptor.hpp"

namespace kel_parsers::resqml::detail {

// A reader the fork server started: a child of this process, which may have ended already, and
// this process's end of its socket.
struct StartedReader {
  pid_t pid = -1;
  Descriptor socket;
};

// Starts a reader for `file` (which stays the caller's) from the fork server of `program`,
// starting that server where none runs or the one that ran has ended, each within `bound`. The
// reader holds its end of a socket pair of its own and a copy of `file`, and may take at most
// `memory_bytes` of address space. A reader the server started is the file's even where the
// server ended before it replied, so that none is left unreaped; a server that had ended before
// it started one is replaced once. The reader, or the refusal that names `file_name` and says the
// reader could not start.
[[nodiscard]] std::expected<StartedReader, kel_geometry::ErrorReport> start_reader(
    const std::filesystem::path& program, int file, std::string_view file_name,
    std::uint64_t memory_bytes, std::chrono::milliseconds bound);

}  // namespace kel_parsers::resqml::detail
