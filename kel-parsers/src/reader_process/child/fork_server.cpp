// Requests as SOCK_SEQPACKET messages, descriptors as SCM_RIGHTS, readers by clone(CLONE_PARENT),
// each reader's pid written by the kernel into memory the import shares (CLONE_PARENT_SETTID).
//
// The reader is the importing process's child, not the server's: the import waits for it, ends it
// and reads how it ended as it would for a program it started itself, and the kernel ends it when
// the importing process's starting thread ends. glibc's fork cannot ask for that, so the server
// calls clone itself. That skips glibc's fork handlers, which only matter to a process with more
// than one thread: the server has one, and holds no lock while it clones.
#include "fork_server.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "exit_statuses.hpp"
#include "reader_process/exchange.hpp"
#include "socket_io.hpp"

namespace kel_parsers::reader_process::child {
namespace {

// The socket and the descriptors handed with it.
constexpr std::size_t kMostReceived = 1 + kMostHandedDescriptors;

struct Received {
  StartReader ask;
  std::array<int, kMostReceived> descriptors{};
  std::size_t count = 0;
};

void send_message(const void* bytes, std::size_t size) {
  ssize_t sent = -1;
  do {
    sent = send(kSocketDescriptor, bytes, size, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(size)) _exit(exit_status::kLostSocket);
}

// The next request and its descriptors. The import closing its end ends the server; a message that
// is not a request ends it too, with every descriptor it brought.
Received receive() {
  Received received;
  // Room for one descriptor more than a request may bring, to tell a message with too many.
  alignas(cmsghdr) std::array<char, CMSG_SPACE((kMostReceived + 1) * sizeof(int))> control{};
  bool too_many = false;
  const Receipt receipt = receive_with_descriptors(
      std::as_writable_bytes(std::span{&received.ask, 1}), control, 0, [&](int descriptor) {
        if (received.count == kMostReceived) {
          too_many = true;
          return;
        }
        received.descriptors[received.count++] = descriptor;
      });
  if (receipt.bytes == 0) _exit(0);
  if (receipt.bytes != static_cast<ssize_t>(sizeof received.ask) || too_many ||
      received.ask.handed > kMostHandedDescriptors || received.count != 1 + received.ask.handed ||
      receipt.cut_short) {
    _exit(exit_status::kMalformedRequest);
  }
  return received;
}

// Moves `descriptor` above `lowest`, every one the reader keeps. A descriptor received may lie
// below them too: where the importing process had no standard error, the server has none, and the
// first descriptor it receives takes its place.
int moved_up(int descriptor, int lowest) {
  const int moved = fcntl(descriptor, F_DUPFD, lowest);
  if (moved < 0 || close(descriptor) != 0) _exit(exit_status::kLostSocket);
  return moved;
}

// The memory file the import gave, mapped: the import reads the pid of each reader started there.
std::int32_t* map_started_pid() {
  void* const mapped = mmap(nullptr, sizeof(std::int32_t), PROT_READ | PROT_WRITE, MAP_SHARED,
                            kStartedPidDescriptor, 0);
  if (mapped == MAP_FAILED || close(kStartedPidDescriptor) != 0) {
    _exit(exit_status::kNoStartedPidMemory);
  }
  return static_cast<std::int32_t*>(mapped);
}

// In the reader just cloned: its socket and handed descriptors where the protocol puts them and
// nowhere else, the server's socket closed, the memory shared with the import unmapped, and its
// name the reader's.
void become_reader(const Received& received, std::int32_t* started_pid, const ReaderNames& names) {
  if (munmap(started_pid, sizeof *started_pid) != 0) _exit(exit_status::kNoStartedPidMemory);
  // The socket is placed at kSocketDescriptor, the handed ones after it.
  const int first_free = kFirstHandedDescriptor + static_cast<int>(received.ask.handed);
  std::array<int, kMostReceived> moved{};
  for (std::size_t n = 0; n < received.count; ++n) {
    moved[n] = moved_up(received.descriptors[n], first_free);
  }
  for (std::size_t n = 0; n < received.count; ++n) {
    const int place = n == 0 ? kSocketDescriptor : kFirstHandedDescriptor + static_cast<int>(n) - 1;
    if (dup2(moved[n], place) != place) _exit(exit_status::kLostSocket);
  }
  if (close_range(static_cast<unsigned>(first_free), ~0U, 0) != 0) {
    _exit(exit_status::kLostSocket);
  }
  const std::string name(names.program);
  (void)prctl(PR_SET_NAME, name.c_str());
}

}  // namespace

StartReader serve_starts(const ReaderNames& names, bool ends_after_start) {
  const std::string name(names.fork_server);
  (void)prctl(PR_SET_NAME, name.c_str());
  std::int32_t* const started_pid = map_started_pid();
  send_message(&names.greeting, sizeof names.greeting);
  for (;;) {
    const Received received = receive();
    // The raw call's third argument is where the kernel writes the child's pid, on every
    // architecture.
    const long child = syscall(SYS_clone, CLONE_PARENT | CLONE_PARENT_SETTID | SIGCHLD, nullptr,
                               started_pid, nullptr, nullptr);
    if (child == 0) {
      become_reader(received, started_pid, names);
      return received.ask;
    }
    if (ends_after_start) _exit(0);
    const ReaderStarted reply{child > 0 ? static_cast<std::int32_t>(child) : 0,
                              child > 0 ? 0 : errno};
    // The reader holds the only copies the import does not: once they are closed here, the
    // import learns of the reader's end by its socket.
    for (std::size_t n = 0; n < received.count; ++n) close(received.descriptors[n]);
    send_message(&reply, sizeof reply);
  }
}

}  // namespace kel_parsers::reader_process::child
