// posix_spawn with a pipe for the child's output.
#include "kel_testing/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Starts a program with its standard output connected to a pipe, and can also run it to its end
// under a time limit. `spawn_with_output` hands the process id and the pipe's read end to its
// caller, who must close the one and wait for the other. `run_to_end` does both: it collects
// output until the pipe closes or time runs out, then reaps the child.
extern char** environ;

namespace kel_testing {

std::expected<SpawnedProcess, std::string> spawn_with_output(
    const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::unexpected(std::string("no program to start"));
  int pipe_ends[2];
  // Close-on-exec keeps both pipe ends out of the started program; the duplicate made on standard
  // output does not inherit the flag.
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
    return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  // `posix_spawn` wants mutable C strings and a null pointer at the end, so `argv` points into
  // these copies, which must outlive the call.
  std::vector<std::string> copies = arguments;
  std::vector<char*> argv;
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // The program is taken as a path, without a search through PATH.
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // The parent's write end is closed next; while it stayed open, reading could never reach the end
  // of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  // `posix_spawn` returns its error number instead of setting `errno`.
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return std::unexpected("Could not start " + arguments[0] + ": " + std::strerror(spawned));
  }
  return SpawnedProcess{pid, pipe_ends[0]};
}

std::expected<FinishedProcess, std::string> run_to_end(const std::vector<std::string>& arguments,
                                                       std::chrono::milliseconds timeout) {
  auto process = spawn_with_output(arguments);
  if (!process) return std::unexpected(std::move(process.error()));
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  FinishedProcess finished;
  bool timed_out = false;
  // The output ends when the process does (or hands its output on to a child of its own).
  while (true) {
    // Computed anew each round, so interrupted or partial reads do not extend the limit. Less than
    // a millisecond left rounds down to 0 and counts as timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd readable{process->output, POLLIN, 0};
    const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll that ran out of time returns 0, and the check at the top of the loop then ends it.
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(process->output, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    finished.output.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(process->output);
  // The kill must precede `waitpid`, which would otherwise wait for as long as the child runs. A
  // killed child is reaped as well, so no zombie remains.
  if (timed_out) ::kill(process->pid, SIGKILL);
  while (::waitpid(process->pid, &finished.wait_status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return std::unexpected(arguments[0] + " still ran when its time was up");
  return finished;
}

}  // namespace kel_testing
