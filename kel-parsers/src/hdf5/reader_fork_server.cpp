// One server per program, kept in a table that lasts as long as the process. A request and its
// reply are one SOCK_SEQPACKET message each, asked under the server's lock; the reader's socket and
// file go with the request as SCM_RIGHTS.
#include "reader_fork_server.hpp"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "kel_parsers/lib/descriptor.hpp"
#include "reader/reader_protocol.hpp"
#include "reader_exchange.hpp"
#include "reader_launch.hpp"
#include "reader_start.hpp"

namespace kel_parsers::resqml::detail {
namespace {

using Clock = std::chrono::steady_clock;
using hdf5_reader::ReaderStarted;
using hdf5_reader::StartReader;

struct Failure {
  kel_geometry::ErrorReport refusal;
  bool server_ended = false;  // a new server may start the reader
};

// Sends `request` with `socket` and `file` as one message before `deadline`.
Transfer send_request(int control, const StartReader& request, int socket, int file,
                      Clock::time_point deadline) {
  const std::array<int, 2> descriptors = {socket, file};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof descriptors)> attached{};
  iovec part{const_cast<StartReader*>(&request), sizeof request};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = attached.data();
  message.msg_controllen = attached.size();
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof descriptors);
  std::memcpy(CMSG_DATA(header), descriptors.data(), sizeof descriptors);
  for (;;) {
    const ssize_t sent = sendmsg(control, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    // A message goes whole or not at all.
    if (sent >= 0) return sent == sizeof request ? Transfer::done : Transfer::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Transfer::closed;
    if (const Transfer waited = await_ready(control, true, deadline); waited != Transfer::done) {
      return waited;
    }
  }
}

// Whether `pid` is a child of this process, ended or not, as every reader the server starts is.
bool is_child(pid_t pid) {
  siginfo_t info{};
  return pid > 0 && waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

class ForkServer {
 public:
  static std::expected<std::shared_ptr<ForkServer>, kel_geometry::ErrorReport> start(
      const std::filesystem::path& program, std::chrono::milliseconds bound) {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
      return std::unexpected(not_started(program, errno));
    }
    Descriptor ours(ends[0]);
    Descriptor theirs(ends[1]);
    const auto started =
        spawn_fork_server({program.string(), std::to_string(getpid())}, theirs.get());
    // The server's end is the server's alone: its end closes the socket.
    theirs = Descriptor();
    if (!started) return std::unexpected(not_started(program, started.error()));
    if (auto refused = await_greeting(ours.get(), *started, program, bound)) {
      return std::unexpected(std::move(*refused));
    }
    return std::shared_ptr<ForkServer>(new ForkServer(*started, std::move(ours)));
  }

  ForkServer(const ForkServer&) = delete;
  ForkServer& operator=(const ForkServer&) = delete;
  ~ForkServer() { (void)end_and_reap(pid_); }

  std::expected<pid_t, Failure> start_reader(const std::filesystem::path& program, int socket,
                                             int file, std::uint64_t memory_bytes,
                                             std::chrono::milliseconds bound) {
    const std::scoped_lock lock(mutex_);
    if (pid_ <= 0) return std::unexpected(Failure{did_not_start(program, Transfer::closed), true});
    const auto deadline = Clock::now() + bound;
    Transfer got = send_request(control_.get(), StartReader{memory_bytes}, socket, file, deadline);
    ReaderStarted reply;
    if (got == Transfer::done) {
      got = transfer(control_.get(), false, std::as_writable_bytes(std::span(&reply, 1)), deadline);
    }
    if (got != Transfer::done) {
      const std::string ended = end();
      return std::unexpected(
          Failure{did_not_start(program, got, ended, bound), got == Transfer::closed});
    }
    if (reply.error != 0) return std::unexpected(Failure{not_started(program, reply.error)});
    if (!is_child(reply.pid)) {
      (void)end();
      return std::unexpected(Failure{did_not_start(program, Transfer::done)});
    }
    return reply.pid;
  }

 private:
  ForkServer(pid_t pid, Descriptor control) : pid_(pid), control_(std::move(control)) {}

  std::string end() {
    std::string ended = end_and_reap(pid_);
    pid_ = -1;
    control_ = Descriptor();
    return ended;
  }

  pid_t pid_;
  Descriptor control_;
  std::mutex mutex_;  // one request at a time
};

// The running server of each program. A server that ended is forgotten and replaced.
class ForkServers {
 public:
  std::expected<std::shared_ptr<ForkServer>, kel_geometry::ErrorReport> running(
      const std::filesystem::path& program, std::chrono::milliseconds bound) {
    const std::scoped_lock lock(mutex_);
    if (const auto found = servers_.find(program); found != servers_.end()) return found->second;
    auto started = ForkServer::start(program, bound);
    if (started) servers_.emplace(program, *started);
    return started;
  }

  void forget(const std::filesystem::path& program, const std::shared_ptr<ForkServer>& ended) {
    const std::scoped_lock lock(mutex_);
    if (const auto found = servers_.find(program);
        found != servers_.end() && found->second == ended) {
      servers_.erase(found);
    }
  }

 private:
  std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<ForkServer>> servers_;
};

}  // namespace

std::expected<pid_t, kel_geometry::ErrorReport> start_reader(const std::filesystem::path& program,
                                                             int socket, int file,
                                                             std::uint64_t memory_bytes,
                                                             std::chrono::milliseconds bound) {
  // Made once, and kept past the end of main: readers may be started until the process ends,
  // and each server ends with it.
  static ForkServers* const servers = new ForkServers;
  // A server that ended since its last reader (someone ended it) is replaced once.
  for (int attempt = 0;; ++attempt) {
    auto server = servers->running(program, bound);
    if (!server) return std::unexpected(std::move(server.error()));
    auto started = (*server)->start_reader(program, socket, file, memory_bytes, bound);
    if (started) return *started;
    servers->forget(program, *server);
    if (!started.error().server_ended || attempt > 0) {
      return std::unexpected(std::move(started.error().refusal));
    }
  }
}

}  // namespace kel_parsers::resqml::detail
