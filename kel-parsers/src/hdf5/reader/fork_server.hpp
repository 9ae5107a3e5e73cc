// The fork server: the reader program as the importing process starts it, once, with the library
// set up, starting one reader per file by cloning itself. A clone costs microseconds where a new
// program pays for exec, loading and the library's set-up again, milliseconds of processor time
// for every file a folder import opens; each reader still has a process, a confinement and a file
// of its own, and the server itself never reads a byte of any file.
#pragma once

#include <cstdint>

#include "reader_protocol.hpp"

namespace kel_parsers::resqml::hdf5_reader {

// Greets on kSocketDescriptor and answers start requests there until the importing process closes
// its end, which ends the server. Returns only in a reader just started, a child of the importing
// process named kProgramName, holding its socket and file at kSocketDescriptor and
// kFileDescriptor and no other descriptor but the standard ones: the request that started it.
// With `ends_after_start` (the test build's), the server ends once it has started a reader,
// before it replies, as one killed at that moment would.
[[nodiscard]] StartReader serve_starts(bool ends_after_start = false);

}  // namespace kel_parsers::resqml::hdf5_reader
