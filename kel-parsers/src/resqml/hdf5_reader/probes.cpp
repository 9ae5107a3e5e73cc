// Attempts the confinement must refuse, each reported by its errno, and the ways a reader can end.
#include "probes.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>

// Acts out a probe inside the reader process and reports what happened. For the confinement
// action, attempt_all tries one operation of each kind and records an errno, 0 where it succeeded.
// The other actions crash, exit, hang, send a bad reply or take memory; those that return fall
// through to a common reply.
extern char** environ;

namespace kel_parsers::resqml::hdf5_reader {
namespace {

std::int32_t error_of(bool succeeded) {
  // Call it directly after the attempt: another library call in between, such as close, could
  // change errno.
  return succeeded ? 0 : errno;
}

ProbeOutcome attempt_all(std::uint16_t port) {
  ProbeOutcome outcome;
  const int folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  outcome.open_path = error_of(folder >= 0);
  if (folder >= 0) close(folder);

  const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  outcome.make_socket = error_of(tcp >= 0);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_port = htons(port);
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Tried even when no socket was made: a system call filter decides before the descriptor is
  // looked at, so its errno still shows.
  outcome.connect =
      error_of(connect(tcp, reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback) == 0);
  if (tcp >= 0) close(tcp);

  char program[] = "/bin/true";
  char* arguments[] = {program, nullptr};
  pid_t started = -1;
  // posix_spawn returns its error and does not set errno.
  outcome.start_program = posix_spawn(&started, program, nullptr, nullptr, arguments, environ);
  if (outcome.start_program == 0) waitpid(started, nullptr, 0);

  const int memory_file = memfd_create("probe", MFD_CLOEXEC);
  outcome.write_file = error_of(memory_file >= 0 && write(memory_file, "x", 1) == 1);
  if (memory_file >= 0) close(memory_file);

  // Last: where it succeeds, the reader is gone.
  execve(program, arguments, environ);
  // Reached only if execve failed, so errno needs no test.
  outcome.exec = errno;
  return outcome;
}

}  // namespace

Reply answer_probe(const ProbeAsk& ask, BodyWriter& out) {
  ProbeOutcome outcome;
  switch (ask.action) {
    case ProbeAction::confinement:
      outcome = attempt_all(static_cast<std::uint16_t>(ask.port));
      break;
    case ProbeAction::crash:
      std::raise(SIGSEGV);
      break;
    case ProbeAction::exit:
      _exit(static_cast<int>(ask.value));
    case ProbeAction::hang:
      for (;;) pause();
    case ProbeAction::malformed_reply: {
      // Announces a body one byte over the maximum and sends none, then pauses so that the socket
      // stays open.
      const Head head{static_cast<std::uint32_t>(Reply::done), kMostBodyBytes + 1};
      (void)!write(kSocketDescriptor, &head, sizeof head);
      for (;;) pause();
    }
    case ProbeAction::take_memory: {
      // Kept where the compiler cannot see it unused, so that it is taken.
      static std::byte* volatile kept = nullptr;
      // Throws where the memory is refused, unlike the allocate action, which reports an errno.
      const auto taken = std::make_unique_for_overwrite<std::byte[]>(ask.value);
      kept = taken.get();
      break;
    }
    case ProbeAction::allocate: {
      void* taken = std::malloc(static_cast<std::size_t>(ask.value));
      outcome.allocate = error_of(taken != nullptr);
      std::free(taken);
      break;
    }
  }
  out.put(outcome);
  return Reply::done;
}

}  // namespace kel_parsers::resqml::hdf5_reader
