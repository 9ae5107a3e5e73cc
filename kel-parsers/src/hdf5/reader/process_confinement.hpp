// What the reader may still do once it is confined: read the descriptors it was given, answer on
// its socket, take memory up to a limit, signal itself, and end. It installs this before it reads
// a byte of the file, so a file that makes the library run code of the file's choosing gains
// nothing.
#pragma once

#include <cstdint>

namespace kel_parsers::resqml::hdf5_reader {

// Asks the kernel to end the reader with SIGKILL when the thread that started it ends; true while
// the program that started it, `parent`, is still its parent (it may have ended already).
[[nodiscard]] bool end_with_parent(long parent);

// Confines the calling process for good: no core dump and no attaching to it, no file it writes
// may grow past zero bytes (and writing past that fails instead of ending it), no descriptor
// beyond those it holds, at most `most_memory_bytes` of address space or the hard limit it was
// started with where that is lower, no new privileges, and a seccomp filter under which every
// system call fails with EPERM but the few its work needs. Zero, or the errno of the step that
// failed.
//
// Under AddressSanitizer the memory limit is left out: the sanitizer reserves terabytes of
// address space for its shadow memory before the program starts, which any limit of address
// space or of data counts.
// `filtered` false leaves the filter out, for the test build only.
[[nodiscard]] int confine(std::uint64_t most_memory_bytes, bool filtered = true);

}  // namespace kel_parsers::resqml::hdf5_reader
