// What the reader may still do once it is confined: read the descriptors it was given, answer on
// its socket, take memory up to a limit, and end. It installs this before it reads a byte of the
// file, so a file that makes the library run code of the file's choosing gains nothing.
#pragma once

#include <cstdint>

namespace kel_parsers::resqml::hdf5_reader {

// Asks the kernel to end the reader with SIGKILL when the thread that started it ends; true while
// the program that started it, `parent`, is still its parent (it may have ended already).
[[nodiscard]] bool end_with_parent(long parent);

// Confines the calling process for good: no core dump and no attaching to it, no file it writes
// may grow past zero bytes (and writing past that fails instead of ending it), no descriptor
// beyond those it holds, at most `most_memory_bytes` of address space, no new privileges, and a
// seccomp filter under which opening a path, creating or connecting a socket, starting a program
// and writing, naming or creating a file fail with EPERM. Zero, or the errno of the step that
// failed.
//
// Under AddressSanitizer the memory limit is left out: the sanitizer reserves terabytes of
// address space for its shadow memory before the program starts, which any limit of address
// space or of data counts.
[[nodiscard]] int confine(std::uint64_t most_memory_bytes);

}  // namespace kel_parsers::resqml::hdf5_reader
