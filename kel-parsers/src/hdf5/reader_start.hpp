// What starting a reader program, or the fork server that starts readers, comes to: its greeting
// within a time bound, or a refusal that names the file, says the reader could not start and never
// calls the file damaged; and ending and reaping a process this one started.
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

// "the HDF5 reader could not start for x.h5: " and why, for the file named `file_name`.
[[nodiscard]] kel_geometry::ErrorReport not_started(std::string_view file_name,
                                                    std::string_view why);
// The same, for `program` that a call failed to start with `error`.
[[nodiscard]] kel_geometry::ErrorReport not_started(std::string_view file_name,
                                                    const std::filesystem::path& program,
                                                    int error);

// The refusal of `program`, started for `file_name`, whose first exchange came to `got`: it
// answered otherwise (`done`), `ended` (as end_and_reap says), or did not answer within `bound`.
[[nodiscard]] kel_geometry::ErrorReport did_not_start(std::string_view file_name,
                                                      const std::filesystem::path& program,
                                                      Transfer got, std::string_view ended = {},
                                                      std::chrono::milliseconds bound = {});

// How a child ended, as its wait status says: " (SIGSEGV)" or " (exit status 3)".
[[nodiscard]] std::string ended_as(int wait_status);

// Ends `pid`, a child of this process, and reaps it: how it ended, as ended_as says, or nothing
// where it was no child left to reap. A child that had ended already keeps the status it ended
// with.
[[nodiscard]] std::string end_and_reap(pid_t pid);

// Whether `pid` is a child of this process, ended or not.
[[nodiscard]] bool is_child(pid_t pid);

// Waits within `bound` for the greeting on `socket`: nothing where it came, else how the wait
// ended (`done`: something else came).
[[nodiscard]] std::optional<Transfer> greeting_missing(int socket, std::chrono::milliseconds bound);

}  // namespace kel_parsers::resqml::detail
