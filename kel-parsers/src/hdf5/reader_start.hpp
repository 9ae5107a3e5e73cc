// What starting a reader program, or the fork server that starts readers, comes to: its greeting
// within a time bound, or a refusal that says the reader could not start and never calls a file
// damaged; and ending and reaping a process this one started.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "reader_exchange.hpp"

namespace kel_parsers::resqml::detail {

// "the HDF5 reader could not start: " and why.
[[nodiscard]] kel_geometry::ErrorReport not_started(std::string_view why);
// The same, for `program` that a call failed to start with `error`.
[[nodiscard]] kel_geometry::ErrorReport not_started(const std::filesystem::path& program,
                                                    int error);

// The refusal of `program`, started, whose first exchange came to `got`: it answered otherwise
// (`done`), `ended` (as end_and_reap says), or did not answer within `bound`.
[[nodiscard]] kel_geometry::ErrorReport did_not_start(const std::filesystem::path& program,
                                                      Transfer got, std::string_view ended = {},
                                                      std::chrono::milliseconds bound = {});

// Ends `pid`, a child of this process, and reaps it: how it ended, as " (SIGSEGV)" or
// " (exit status 3)", or nothing where it was no child left to reap. A child that had ended
// already keeps the status it ended with.
[[nodiscard]] std::string end_and_reap(pid_t pid);

// Waits within `bound` for the greeting of `pid`, started from `program`, on `socket`: nothing
// where it came. Else ends and reaps `pid` and gives the refusal that says the reader could not
// start: it ended, answered otherwise, or did not answer in time.
[[nodiscard]] std::optional<kel_geometry::ErrorReport> await_greeting(
    int socket, pid_t pid, const std::filesystem::path& program, std::chrono::milliseconds bound);

}  // namespace kel_parsers::resqml::detail
