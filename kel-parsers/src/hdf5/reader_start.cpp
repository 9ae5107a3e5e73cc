// Greetings read within a deadline; children reaped with waitpid.
#include "reader_start.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <cerrno>
#include <span>

#include "hdf5_errors.hpp"
#include "reader/reader_protocol.hpp"
#include "reader_exchange.hpp"

namespace kel_parsers::resqml::detail {

using Clock = std::chrono::steady_clock;

// The other overload and did_not_start both build their text through this one, so each refusal
// made here opens with the same words and names the file.
kel_geometry::ErrorReport not_started(std::string_view file_name, std::string_view why) {
  return refusal(fmt::format("the HDF5 reader could not start for {}: {}", file_name, why));
}

kel_geometry::ErrorReport not_started(std::string_view file_name,
                                      const std::filesystem::path& program, int error) {
  return not_started(file_name, fmt::format("{}: {}", program.string(), strerrordesc_np(error)));
}

kel_geometry::ErrorReport did_not_start(std::string_view file_name,
                                        const std::filesystem::path& program, Transfer got,
                                        std::string_view ended, std::chrono::milliseconds bound) {
  switch (got) {
    case Transfer::done:
      return not_started(file_name,
                         fmt::format("{} did not answer as an HDF5 reader", program.string()));
    case Transfer::closed:
      // `ended` brings its own leading space and brackets, or is empty, so the text reads "ended
      // (SIGSEGV)" or just "ended".
      return not_started(file_name, fmt::format("{} ended{}", program.string(), ended));
    case Transfer::timed_out:
      return not_started(file_name,
                         fmt::format("{} did not answer within {} s", program.string(),
                                     std::chrono::ceil<std::chrono::seconds>(bound).count()));
  }
  return not_started(file_name, program.string());
}

std::string ended_as(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    // Null for a signal without an abbreviation, such as a real-time one; the number stands in
    // then.
    const char* name = sigabbrev_np(WTERMSIG(wait_status));
    return name != nullptr ? fmt::format(" (SIG{})", name)
                           : fmt::format(" (signal {})", WTERMSIG(wait_status));
  }
  if (WIFEXITED(wait_status)) return fmt::format(" (exit status {})", WEXITSTATUS(wait_status));
  return {};
}

std::string end_and_reap(pid_t pid) {
  // To kill and waitpid, 0 and negative numbers mean process groups or, for kill with -1, every
  // process this one may signal.
  if (pid <= 0) return {};
  kill(pid, SIGKILL);
  int status = 0;
  pid_t waited = -1;
  // A signal handler can interrupt the wait; giving up then would leave the child a zombie.
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == pid ? ended_as(status) : std::string();
}

bool is_child(pid_t pid) {
  siginfo_t info{};
  // WNOHANG makes a child that still runs count as success without waiting, and WNOWAIT leaves an
  // ended one unreaped, so end_and_reap can still collect its status.
  return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

std::optional<Transfer> greeting_missing(int socket, std::chrono::milliseconds bound) {
  hdf5_reader::Head greeting;
  const Transfer got = transfer(socket, false, std::as_writable_bytes(std::span(&greeting, 1)),
                                Clock::now() + bound);
  if (got == Transfer::done && greeting.kind == hdf5_reader::kGreeting.kind &&
      greeting.body_bytes == hdf5_reader::kGreeting.body_bytes) {
    return std::nullopt;
  }
  // `done` here means a whole head came that differs from the greeting, which did_not_start
  // reports as not answering as an HDF5 reader.
  return got;
}

}  // namespace kel_parsers::resqml::detail
