// What starting a reader program, or the fork server that starts readers, comes to: its greeting
// within a time bound, or a refusal that names the file, says the reader could not start and never
// calls the file damaged; and ending and reaping a process this one started, with what it spent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "exchange.hpp"
#include "kel_geometry/error.hpp"
#include "protocol.hpp"

namespace kel_parsers::reader_process {

// The error these refusals carry; a kind of reader may carry its texts on in an error of its own.
struct ReaderError {
  std::string message;
  bool operator==(const ReaderError&) const = default;
};
inline const std::string& display_text(const ReaderError& error) {
  return error.message;
}

// "the HDF5 reader could not start for x.h5: " and why, for the file named `file_name`.
[[nodiscard]] kel_geometry::ErrorReport not_started(const ReaderNames& names,
                                                    std::string_view file_name,
                                                    std::string_view why);
// The same, for `program` that a call failed to start with `error`.
[[nodiscard]] kel_geometry::ErrorReport not_started(const ReaderNames& names,
                                                    std::string_view file_name,
                                                    const std::filesystem::path& program,
                                                    int error);

// The refusal of `program`, started for `file_name`, whose first exchange came to `got`: it
// answered otherwise (`done`), `ended` (as end_and_reap says), or did not answer within `bound`.
[[nodiscard]] kel_geometry::ErrorReport did_not_start(const ReaderNames& names,
                                                      std::string_view file_name,
                                                      const std::filesystem::path& program,
                                                      Transfer got, std::string_view ended = {},
                                                      std::chrono::milliseconds bound = {});

// How a child ended, as its wait status says: " (SIGSEGV)" or " (exit status 3)".
[[nodiscard]] std::string ended_as(int wait_status);

// A child reaped, and what the kernel counted of it.
struct Ended {
  std::string how;  // as ended_as says; empty where there was no child left to reap
  int status = 0;   // the wait status
  bool reaped = false;
  // User and system time, and the most memory it held resident. A reader ended at its processor
  // time limit ended by SIGXCPU (or SIGKILL a second later) and shows about that time here: the
  // kernel holds the limit by the scheduler's clock and reports these times from its ticks, which
  // may fall a little short of it.
  std::chrono::microseconds processor_time{0};
  std::uint64_t peak_resident_bytes = 0;
};

// Ends `pid`, a child of this process, and reaps it. A child that had ended already keeps the
// status it ended with.
[[nodiscard]] Ended end_and_reap(pid_t pid);
// Waits for `pid`, a child of this process that ends on its own, and reaps it.
[[nodiscard]] Ended wait_and_reap(pid_t pid);

// Whether `pid` is a child of this process, ended or not.
[[nodiscard]] bool is_child(pid_t pid);

// Waits within `bound` for the greeting of `names` on `socket`: nothing where it came, else how
// the wait ended (`done`: something else came).
[[nodiscard]] std::optional<Transfer> greeting_missing(int socket, const ReaderNames& names,
                                                       std::chrono::milliseconds bound);

}  // namespace kel_parsers::reader_process
