// What a reader may still do once it is confined: use the descriptors it was given as its kind
// allows, answer on its socket, take memory and processor time up to its limits, signal itself,
// and end. It installs this before it reads a byte of its file, so a file that makes its library
// run code of the file's choosing gains nothing.
#pragma once

#include <seccomp.h>

#include <cstdint>
#include <span>
#include <vector>

namespace kel_parsers::reader_process::child {

// Asks the kernel to end the reader with SIGKILL when the thread that started it ends; true while
// the program that started it, `parent`, is still its parent (it may have ended already).
[[nodiscard]] bool end_with_parent(long parent);

struct ChildLimits {
  std::uint64_t memory_bytes = 0;       // address space
  std::uint64_t processor_seconds = 0;  // 0: no limit
  int most_descriptors = 0;             // one above the highest descriptor it may hold
};

// One system call the filter lets through, where its arguments pass every comparison.
struct AllowedCall {
  int call = 0;
  std::vector<scmp_arg_cmp> arguments = {};
};

// Confines the calling process for good: no core dump and no attaching to it, no file it writes
// may grow past zero bytes (and writing past that fails instead of ending it), no descriptor from
// `most_descriptors` on, at most `memory_bytes` of address space and `processor_seconds` of
// processor time (or the hard limits it was started with where those are lower), no new
// privileges, and a seccomp filter under which every system call fails with EPERM but those every
// reader needs and the `extra` ones its kind needs. Zero, or the errno of the step that failed.
//
// At the processor time limit the kernel sends SIGXCPU, which ends the reader, and a second later
// SIGKILL, should a handler have caught the first; either is how the importing process learns that
// the limit ended it.
//
// Under AddressSanitizer the memory limit is left out: the sanitizer reserves terabytes of
// address space for its shadow memory before the program starts, which any limit of address
// space or of data counts.
// `filtered` false leaves the filter out, for test builds only.
[[nodiscard]] int confine(const ChildLimits& limits, std::span<const AllowedCall> extra,
                          bool filtered = true);

// The comparison that lets a call through only for the descriptor `descriptor` as its first
// argument.
[[nodiscard]] scmp_arg_cmp first_is(scmp_datum_t descriptor);

}  // namespace kel_parsers::reader_process::child
