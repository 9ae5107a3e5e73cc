// One server per program, kept in a table that lasts as long as the process. A request and its
// reply are one SOCK_SEQPACKET message each, asked under the server's lock; the reader's socket and
// the descriptors handed to it go with the request as SCM_RIGHTS. The pid the kernel wrote for the
// request's reader into the memory shared with the server is cleared before each request and read
// where the server failed, once it is reaped.
#include "fork_servers.hpp"

#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_end.hpp"
#include "exchange.hpp"
#include "launch.hpp"

namespace kel_parsers::reader_process {
namespace {

using Clock = std::chrono::steady_clock;

// Sends `request` with `socket` and `handed` as one message before `deadline`.
Transfer send_request(int control, const StartReader& request, int socket,
                      std::span<const int> handed, Clock::time_point deadline) {
  std::vector<int> descriptors{socket};
  descriptors.insert(descriptors.end(), handed.begin(), handed.end());
  return send_descriptors(control, std::as_bytes(std::span(&request, 1)), descriptors, deadline);
}

// The memory, shared with a server, that the kernel writes the pid of each reader it starts into.
class StartedPid {
 public:
  // Mapped from a new memory file, which is given back for the server to map.
  static std::expected<std::pair<StartedPid, Descriptor>, int> make(const ReaderNames& names) {
    const std::string name = fmt::format("{}-started-pid", names.fork_server);
    Descriptor file(memfd_create(name.c_str(), MFD_CLOEXEC));
    if (file.get() < 0 || ftruncate(file.get(), sizeof(std::int32_t)) != 0) {
      return std::unexpected(errno);
    }
    void* const mapped =
        mmap(nullptr, sizeof(std::int32_t), PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
    if (mapped == MAP_FAILED) return std::unexpected(errno);
    return std::pair(StartedPid(static_cast<std::int32_t*>(mapped)), std::move(file));
  }

  StartedPid(StartedPid&& other) noexcept : pid_(std::exchange(other.pid_, nullptr)) {}
  StartedPid& operator=(StartedPid&&) = delete;
  ~StartedPid() {
    if (pid_ != nullptr) munmap(pid_, sizeof *pid_);
  }

  void clear() { __atomic_store_n(pid_, 0, __ATOMIC_SEQ_CST); }
  // The reader started since the last clear, a child of this process; none where there is none.
  [[nodiscard]] pid_t started() const {
    const pid_t pid = __atomic_load_n(pid_, __ATOMIC_SEQ_CST);
    return is_child(pid) ? pid : 0;
  }

 private:
  explicit StartedPid(std::int32_t* pid) : pid_(pid) {}
  std::int32_t* pid_;
};

// What a server made of a start request.
struct Asked {
  Transfer got = Transfer::done;  // closed: the server had ended or ended; timed_out
  pid_t started = 0;              // the reader it started, a child of this process; 0: none
  // Where the server failed: why, which is why the reader could not start where it started none.
  std::optional<kel_geometry::ErrorReport> refusal;
};

class ForkServer {
 public:
  static std::expected<std::shared_ptr<ForkServer>, kel_geometry::ErrorReport> start(
      const std::filesystem::path& program, const ReaderNames& names, std::string_view file_name,
      std::chrono::milliseconds bound) {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
      return std::unexpected(not_started(names, file_name, program, errno));
    }
    Descriptor ours(ends[0]);
    Descriptor theirs(ends[1]);
    auto shared = StartedPid::make(names);
    if (!shared) return std::unexpected(not_started(names, file_name, program, shared.error()));
    const auto started = spawn_fork_server({program.string(), std::to_string(getpid())},
                                           theirs.get(), shared->second.get());
    // The server's end is the server's alone: its end closes the socket.
    theirs = Descriptor();
    if (!started) return std::unexpected(not_started(names, file_name, program, started.error()));
    if (const auto missing = greeting_missing(ours.get(), names, bound)) {
      const std::string ended = (*started)->end();
      return std::unexpected(did_not_start(names, file_name, program, *missing, ended, bound));
    }
    return std::shared_ptr<ForkServer>(
        new ForkServer(*started, std::move(ours), std::move(shared->first)));
  }

  ForkServer(const ForkServer&) = delete;
  ForkServer& operator=(const ForkServer&) = delete;
  ~ForkServer() { (void)process_->end(); }

  Asked ask_start(const std::filesystem::path& program, const ReaderNames& names,
                  std::string_view file_name, int socket, std::span<const int> handed,
                  const ReaderLimits& limits, std::chrono::milliseconds bound) {
    const std::scoped_lock lock(mutex_);
    if (control_.get() < 0) {
      return {Transfer::closed, 0,
              did_not_start(names, file_name, program, Transfer::closed, ended_)};
    }
    started_pid_.clear();
    const auto deadline = Clock::now() + bound;
    const StartReader request{limits.memory_bytes, limits.processor_seconds,
                              static_cast<std::uint32_t>(handed.size()), 0};
    Transfer got = send_request(control_.get(), request, socket, handed, deadline);
    ReaderStarted reply;
    if (got == Transfer::done) {
      got = transfer(control_.get(), false, std::as_writable_bytes(std::span(&reply, 1)), deadline);
    }
    if (got != Transfer::done) {
      const std::string how = end();
      return ended(got, did_not_start(names, file_name, program, got, how, bound));
    }
    if (reply.error != 0) return {got, 0, not_started(names, file_name, program, reply.error)};
    if (!is_child(reply.pid)) {
      (void)end();
      return ended(got, did_not_start(names, file_name, program, Transfer::done));
    }
    return {got, reply.pid, std::nullopt};
  }

 private:
  ForkServer(std::shared_ptr<ForkServerProcess> process, Descriptor control, StartedPid started)
      : process_(std::move(process)),
        control_(std::move(control)),
        started_pid_(std::move(started)) {}

  // Ends and reaps the server: how it ended.
  std::string end() {
    ended_ = process_->end();
    control_ = Descriptor();
    return ended_;
  }

  // What a request that came to `got` comes to once its server was ended: the reader the server
  // started before it failed, if it started one, and why it failed.
  Asked ended(Transfer got, kel_geometry::ErrorReport refusal) const {
    return {got, started_pid_.started(), std::move(refusal)};
  }

  const std::shared_ptr<ForkServerProcess> process_;
  Descriptor control_;
  StartedPid started_pid_;
  std::string ended_;  // how the server ended, once it was ended
  std::mutex mutex_;   // one request at a time
};

// The running server of each program. A server that ended is forgotten and replaced.
class ForkServers {
 public:
  std::expected<std::shared_ptr<ForkServer>, kel_geometry::ErrorReport> running(
      const std::filesystem::path& program, const ReaderNames& names, std::string_view file_name,
      std::chrono::milliseconds bound) {
    const std::scoped_lock lock(mutex_);
    if (const auto found = servers_.find(program); found != servers_.end()) return found->second;
    auto started = ForkServer::start(program, names, file_name, bound);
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

std::expected<StartedReader, kel_geometry::ErrorReport> start_reader(
    const std::filesystem::path& program, const ReaderNames& names, std::span<const int> handed,
    std::string_view file_name, const ReaderLimits& limits, std::chrono::milliseconds bound) {
  // Where exec failures reach only the child (spawning by fork, or under valgrind), a missing
  // program would look like a reader that ended at once, as if the file had ended it.
  if (access(program.c_str(), X_OK) != 0) {
    return std::unexpected(not_started(names, file_name, program, errno));
  }
  if (handed.size() > kMostHandedDescriptors) {
    return std::unexpected(
        not_started(names, file_name, "more descriptors than a reader may be handed"));
  }
  // Made once, and kept past the end of main: readers may be started until the process ends,
  // and each server ends with it.
  static ForkServers* const servers = new ForkServers;
  // A server that ended since its last reader (someone ended it) is replaced once.
  for (int attempt = 0;; ++attempt) {
    int ends[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      return std::unexpected(not_started(names, file_name, program, errno));
    }
    Descriptor ours(ends[0]);
    Descriptor theirs(ends[1]);
    auto server = servers->running(program, names, file_name, bound);
    if (!server) return std::unexpected(std::move(server.error()));
    const Asked asked =
        (*server)->ask_start(program, names, file_name, theirs.get(), handed, limits, bound);
    // The reader's end is the reader's alone: its end closes the socket.
    theirs = Descriptor();
    if (asked.refusal) servers->forget(program, *server);
    // Also a reader whose server failed after it started it, which is this file's: whether it
    // runs or not, it is this file's reader to greet, or to reap.
    if (asked.started > 0) return StartedReader{asked.started, std::move(ours)};
    if (asked.got != Transfer::closed || attempt > 0) return std::unexpected(*asked.refusal);
  }
}

}  // namespace kel_parsers::reader_process
