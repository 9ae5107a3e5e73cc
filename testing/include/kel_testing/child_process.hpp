// Starting a program of this build as a child process with its standard output in a pipe, and
// running one to its end, for tests that need a process of their own: a server they can freeze,
// a client whose exit they check.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace kel_testing {

struct SpawnedProcess {
  pid_t pid = -1;
  int output = -1;  // the read end of its standard output; the caller closes it
};

// Starts `arguments[0]` with `arguments`; its standard error stays the caller's.
[[nodiscard]] std::expected<SpawnedProcess, std::string> spawn_with_output(
    const std::vector<std::string>& arguments);

struct FinishedProcess {
  int wait_status = 0;  // as waitpid() reports it
  std::string output;
};

// Runs the program to its end and collects its output. One that is still running after
// `timeout` is killed, and its end is reported as such.
[[nodiscard]] std::expected<FinishedProcess, std::string> run_to_end(
    const std::vector<std::string>& arguments, std::chrono::milliseconds timeout);

}  // namespace kel_testing
