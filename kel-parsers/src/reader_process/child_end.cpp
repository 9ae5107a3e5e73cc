// Greetings read within a deadline; children reaped with wait4, which gives what they spent.
#include "child_end.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <span>

namespace kel_parsers::reader_process {
namespace {

using Clock = std::chrono::steady_clock;

// Adds the two parts of a timeval: 2 s and 500000 µs give 2500000 µs.
std::chrono::microseconds duration_of(const timeval& time) {
  return std::chrono::seconds(time.tv_sec) + std::chrono::microseconds(time.tv_usec);
}

// Waits for `pid` and reaps it, ending it first where `ending`.
Ended reap(pid_t pid, bool ending) {
  // A pid of 0 or below must not reach the calls below: kill would signal a whole process group
  // or, for -1, every process it may, and wait4 would reap some other child.
  if (pid <= 0) return {};
  // An ended child keeps its pid until it is reaped, so the signal cannot reach a stranger that
  // was given the same number.
  if (ending) kill(pid, SIGKILL);
  int status = 0;
  rusage usage{};
  pid_t waited = -1;
  do {
    waited = wait4(pid, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  // Where wait4 fails, as for a child reaped elsewhere, the result keeps `reaped` false and its
  // counts at zero.
  if (waited != pid) return {};
  // ru_maxrss counts kibibytes.
  return {ended_as(status), status, true, duration_of(usage.ru_utime) + duration_of(usage.ru_stime),
          static_cast<std::uint64_t>(usage.ru_maxrss) * 1024};
}

}  // namespace

kel_geometry::ErrorReport not_started(const ReaderNames& names, std::string_view file_name,
                                      std::string_view why) {
  return ReaderError{fmt::format("the {} could not start for {}: {}", names.label, file_name, why)};
}

kel_geometry::ErrorReport not_started(const ReaderNames& names, std::string_view file_name,
                                      const std::filesystem::path& program, int error) {
  return not_started(names, file_name,
                     fmt::format("{}: {}", program.string(), strerrordesc_np(error)));
}

kel_geometry::ErrorReport did_not_start(const ReaderNames& names, std::string_view file_name,
                                        const std::filesystem::path& program, Transfer got,
                                        std::string_view ended, std::chrono::milliseconds bound) {
  switch (got) {
    case Transfer::done:
      return not_started(
          names, file_name,
          fmt::format("{} did not answer as {} {}", program.string(), names.article, names.label));
    case Transfer::closed:
      // `ended` brings its own leading space and parentheses, so an empty one leaves a plain
      // "ended".
      return not_started(names, file_name, fmt::format("{} ended{}", program.string(), ended));
    case Transfer::timed_out:
      // Rounded up, so that a bound of 1500 ms reads as 2 s and one of 200 ms never as 0 s.
      return not_started(names, file_name,
                         fmt::format("{} did not answer within {} s", program.string(),
                                     std::chrono::ceil<std::chrono::seconds>(bound).count()));
  }
  return not_started(names, file_name, program.string());
}

std::string ended_as(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    // The name comes without its prefix ("SEGV"), and is null for signals that have none, such as
    // the real-time ones, which are told by number.
    const char* name = sigabbrev_np(WTERMSIG(wait_status));
    return name != nullptr ? fmt::format(" (SIG{})", name)
                           : fmt::format(" (signal {})", WTERMSIG(wait_status));
  }
  if (WIFEXITED(wait_status)) return fmt::format(" (exit status {})", WEXITSTATUS(wait_status));
  return {};
}

Ended end_and_reap(pid_t pid) {
  return reap(pid, true);
}

Ended wait_and_reap(pid_t pid) {
  return reap(pid, false);
}

bool is_child(pid_t pid) {
  siginfo_t info{};
  // WNOHANG makes this succeed for a child still running too, and WNOWAIT leaves an ended one to
  // be reaped later with its status and usage. For a pid that is no child, waitid fails.
  return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

std::optional<Transfer> greeting_missing(int socket, const ReaderNames& names,
                                         std::chrono::milliseconds bound) {
  Head greeting;
  const Transfer got = transfer(socket, false, std::as_writable_bytes(std::span(&greeting, 1)),
                                Clock::now() + bound);
  // A whole Head that differs in kind or body size falls through with `done`, which did_not_start
  // words as a wrong answer.
  if (got == Transfer::done && greeting.kind == names.greeting.kind &&
      greeting.body_bytes == names.greeting.body_bytes) {
    return std::nullopt;
  }
  return got;
}

}  // namespace kel_parsers::reader_process
