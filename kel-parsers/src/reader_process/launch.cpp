// posix_spawn from a thread kept for it, which also waits for the end of every server it started:
// it polls an eventfd that wakes it for work and each server's pidfd.
#include "launch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <deque>
#include <future>
#include <new>
#include <span>
#include <string_view>
#include <thread>

#include "child_end.hpp"
#include "protocol.hpp"

extern char** environ;

namespace kel_parsers::reader_process {
namespace {

// Above the two descriptors the server is given.
constexpr int kFirstFreeDescriptor = kStartedPidDescriptor + 1;
// Above every descriptor the child is given, so that placing one cannot close another.
constexpr int kLowestHandedDescriptor = 10;

// The environment variables a sanitized reader needs, and those that say where the libraries'
// installed data lie; a reader is given no others, so none of its libraries is set up otherwise
// from outside.
bool passed_on(std::string_view variable) {
  for (const std::string_view prefix :
       {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS=", "ASAN_SYMBOLIZER_PATH=", "PROJ_DATA=",
        "PROJ_LIB=", "GDAL_DATA="}) {
    if (variable.starts_with(prefix)) return true;
  }
  return false;
}

using Started = std::expected<std::shared_ptr<ForkServerProcess>, int>;

struct SpawnJob {
  std::vector<std::string> arguments;
  int socket = -1;
  int started_pids = -1;
  std::promise<Started> started;
};

// posix_spawn's file actions and attributes, set step by step: a step runs only while every one
// before it succeeded, and `failed` keeps the first failure's errno.
class SpawnSettings {
 public:
  SpawnSettings() {
    failed_ = posix_spawn_file_actions_init(&actions_);
    if (failed_ == 0) {
      failed_ = posix_spawnattr_init(&attributes_);
      if (failed_ != 0) posix_spawn_file_actions_destroy(&actions_);
    }
    made_ = failed_ == 0;
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
  ~SpawnSettings() {
    if (!made_) return;
    posix_spawnattr_destroy(&attributes_);
    posix_spawn_file_actions_destroy(&actions_);
  }

  template <typename Step>
  void then(Step step) {
    if (failed_ == 0) failed_ = step(&actions_, &attributes_);
  }
  [[nodiscard]] int failed() const { return failed_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attributes_;
  int failed_ = 0;
  bool made_ = false;
};

Started spawn_now(const SpawnJob& job) {
  const Descriptor socket(fcntl(job.socket, F_DUPFD_CLOEXEC, kLowestHandedDescriptor));
  if (socket.get() < 0) return std::unexpected(errno);
  const Descriptor started_pids(fcntl(job.started_pids, F_DUPFD_CLOEXEC, kLowestHandedDescriptor));
  if (started_pids.get() < 0) return std::unexpected(errno);
  using Actions = posix_spawn_file_actions_t*;
  using Attributes = posix_spawnattr_t*;
  SpawnSettings settings;
  settings.then([](Actions actions, Attributes) {
    return posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  });
  settings.then([](Actions actions, Attributes) {
    return posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  });
  settings.then([&](Actions actions, Attributes) {
    return posix_spawn_file_actions_adddup2(actions, socket.get(), kSocketDescriptor);
  });
  settings.then([&](Actions actions, Attributes) {
    return posix_spawn_file_actions_adddup2(actions, started_pids.get(), kStartedPidDescriptor);
  });
  // Nothing this process had open reaches the server.
  settings.then([](Actions actions, Attributes) {
    return posix_spawn_file_actions_addclosefrom_np(actions, kFirstFreeDescriptor);
  });
  settings.then([](Actions, Attributes attributes) {
    sigset_t none;
    sigemptyset(&none);
    return posix_spawnattr_setsigmask(attributes, &none);
  });
  settings.then([](Actions, Attributes attributes) {
    sigset_t all;
    sigfillset(&all);
    return posix_spawnattr_setsigdefault(attributes, &all);
  });
  settings.then([](Actions, Attributes attributes) {
    return posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  });

  std::vector<char*> argv;
  for (const std::string& argument : job.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    if (passed_on(*variable)) envp.push_back(*variable);
  }
  envp.push_back(nullptr);
  pid_t child = -1;
  settings.then([&](Actions actions, Attributes attributes) {
    return posix_spawn(&child, argv[0], actions, attributes, argv.data(), envp.data());
  });
  if (settings.failed() != 0) return std::unexpected(settings.failed());
  // No one but this process reaps its child, so the pid names the server until it is reaped.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  try {
    return std::make_shared<ForkServerProcess>(child, pidfd);
  } catch (const std::bad_alloc&) {
    if (pidfd >= 0) close(pidfd);
    (void)end_and_reap(child);
    return std::unexpected(ENOMEM);
  }
}

// The thread that starts every fork server and reaps each as it ends, and its queue. Neither is
// ever destroyed: the thread waits for work until the process ends.
class Spawner {
 public:
  Spawner() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_.get() >= 0) std::thread([this] { run(); }).detach();
  }

  Started spawn(const std::vector<std::string>& arguments, int socket, int started_pids) {
    if (wake_.get() < 0) return std::unexpected(EMFILE);
    auto job = std::make_shared<SpawnJob>();
    job->arguments = arguments;
    job->socket = socket;
    job->started_pids = started_pids;
    auto started = job->started.get_future();
    {
      const std::scoped_lock lock(mutex_);
      jobs_.push_back(job);
    }
    const std::uint64_t one = 1;
    (void)!write(wake_.get(), &one, sizeof one);
    return started.get();
  }

 private:
  [[noreturn]] void run() {
    // Signals meant for the process go to its other threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::vector<std::shared_ptr<ForkServerProcess>> watched;
    std::vector<pollfd> ready;
    for (;;) {
      pollfd work{wake_.get(), POLLIN, 0};
      std::span<pollfd> polled(&work, 1);
      try {
        ready.assign(1, work);
        for (const auto& server : watched) ready.push_back(pollfd{server->pidfd(), POLLIN, 0});
        polled = ready;
      } catch (const std::bad_alloc&) {
        // No server is watched this time round; each is reaped when it is ended, or later.
      }
      if (poll(polled.data(), polled.size(), -1) <= 0) continue;
      std::erase_if(watched, [](const auto& server) { return server->reap_if_ended(); });
      if ((polled.front().revents & POLLIN) != 0) start_queued(watched);
    }
  }

  void start_queued(std::vector<std::shared_ptr<ForkServerProcess>>& watched) {
    std::uint64_t woken = 0;
    (void)!read(wake_.get(), &woken, sizeof woken);
    for (;;) {
      std::shared_ptr<SpawnJob> job;
      {
        const std::scoped_lock lock(mutex_);
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      Started started = std::unexpected(ENOMEM);
      try {
        started = spawn_now(*job);
        if (started && (*started)->pidfd() >= 0) watched.push_back(*started);
      } catch (const std::bad_alloc&) {
        // The child's arguments could not be copied, or the server is not watched: it is reaped
        // when it is ended.
      }
      job->started.set_value(std::move(started));
    }
  }

  const Descriptor wake_;
  std::mutex mutex_;
  std::deque<std::shared_ptr<SpawnJob>> jobs_;
};

}  // namespace

std::string ForkServerProcess::end() {
  const std::scoped_lock lock(mutex_);
  if (!ended_) ended_ = end_and_reap(pid_).how;
  return *ended_;
}

bool ForkServerProcess::reap_if_ended() {
  const std::scoped_lock lock(mutex_);
  if (ended_) return true;
  int status = 0;
  pid_t waited = -1;
  do {
    waited = waitpid(pid_, &status, WNOHANG);
  } while (waited < 0 && errno == EINTR);
  // A server no longer this process's child was reaped by someone else: nothing is left to do.
  if (waited == pid_) ended_ = ended_as(status);
  if (waited < 0) ended_ = std::string();
  return ended_.has_value();
}

std::expected<std::shared_ptr<ForkServerProcess>, int> spawn_fork_server(
    const std::vector<std::string>& arguments, int socket, int started_pids) {
  // Made once, and kept past the end of main: servers may be started until the process ends.
  static Spawner* const spawner = new Spawner;
  return spawner->spawn(arguments, socket, started_pids);
}

}  // namespace kel_parsers::reader_process
