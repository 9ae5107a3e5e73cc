// The import's side of a reader program's fork server: one server per reader program, started
// when this process first opens a file of its kind and kept while it runs, which starts one reader
// per file. Starting a reader then costs a clone of a process that is set up already, instead of a
// program loaded and set up anew for every file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/descriptor.hpp"
#include "protocol.hpp"

namespace kel_parsers::reader_process {

// A reader the fork server started: a child of this process, which may have ended already, and
// this process's end of its socket.
struct StartedReader {
  pid_t pid = -1;
  Descriptor socket;
};

// What a reader may spend, which the kernel holds it to.
struct ReaderLimits {
  std::uint64_t memory_bytes = 0;       // address space
  std::uint64_t processor_seconds = 0;  // 0: no limit
};

// Starts a reader for `file_name` from the fork server of `program`, a reader program of the kind
// `names` tells, starting that server where none runs or the one that ran has ended, each within
// `bound`. The reader holds its end of a socket pair of its own and copies of `handed` (which stay
// the caller's), at most kMostHandedDescriptors, and is held to `limits`. A reader the server
// started is the file's even where the server ended before it replied, so that none is left
// unreaped; a server that had ended before it started one is replaced once. The reader, or the
// refusal that names `file_name` and says the reader could not start, also where `program` is no
// program this process may run.
[[nodiscard]] std::expected<StartedReader, kel_geometry::ErrorReport> start_reader(
    const std::filesystem::path& program, const ReaderNames& names, std::span<const int> handed,
    std::string_view file_name, const ReaderLimits& limits, std::chrono::milliseconds bound);

}  // namespace kel_parsers::reader_process
