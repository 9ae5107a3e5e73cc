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
namespace {

// How a child ended, as its wait status says.
std::string end_of(int status) {
  if (WIFSIGNALED(status)) {
    const char* name = sigabbrev_np(WTERMSIG(status));
    return name != nullptr ? fmt::format(" (SIG{})", name)
                           : fmt::format(" (signal {})", WTERMSIG(status));
  }
  if (WIFEXITED(status)) return fmt::format(" (exit status {})", WEXITSTATUS(status));
  return {};
}

}  // namespace

kel_geometry::ErrorReport not_started(std::string_view why) {
  return refusal(fmt::format("the HDF5 reader could not start: {}", why));
}

kel_geometry::ErrorReport not_started(const std::filesystem::path& program, int error) {
  return not_started(fmt::format("{}: {}", program.string(), strerrordesc_np(error)));
}

kel_geometry::ErrorReport did_not_start(const std::filesystem::path& program, Transfer got,
                                        std::string_view ended, std::chrono::milliseconds bound) {
  switch (got) {
    case Transfer::done:
      return not_started(fmt::format("{} did not answer as an HDF5 reader", program.string()));
    case Transfer::closed:
      return not_started(fmt::format("{} ended{}", program.string(), ended));
    case Transfer::timed_out:
      return not_started(fmt::format("{} did not answer within {} s", program.string(),
                                     std::chrono::ceil<std::chrono::seconds>(bound).count()));
  }
  return not_started(program.string());
}

std::string end_and_reap(pid_t pid) {
  if (pid <= 0) return {};
  kill(pid, SIGKILL);
  int status = 0;
  pid_t waited = -1;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  return waited == pid ? end_of(status) : std::string();
}

std::optional<kel_geometry::ErrorReport> await_greeting(int socket, pid_t pid,
                                                        const std::filesystem::path& program,
                                                        std::chrono::milliseconds bound) {
  hdf5_reader::Head greeting;
  const Transfer got = transfer(socket, false, std::as_writable_bytes(std::span(&greeting, 1)),
                                std::chrono::steady_clock::now() + bound);
  if (got == Transfer::done && greeting.kind == hdf5_reader::kGreeting.kind &&
      greeting.body_bytes == hdf5_reader::kGreeting.body_bytes) {
    return std::nullopt;
  }
  const std::string ended = end_and_reap(pid);
  return did_not_start(program, got, ended, bound);
}

}  // namespace kel_parsers::resqml::detail
