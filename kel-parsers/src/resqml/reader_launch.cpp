// posix_spawn from a thread kept for it.
#include "reader_launch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "hdf5_reader/reader_protocol.hpp"
#include "kel_parsers/lib/descriptor.hpp"

extern char** environ;

namespace kel_parsers::resqml::detail {
namespace {

using hdf5_reader::kFileDescriptor;
using hdf5_reader::kFirstFreeDescriptor;
using hdf5_reader::kSocketDescriptor;

// Above every descriptor the child is given, so that placing one cannot close another.
constexpr int kLowestHandedDescriptor = 10;

// The environment variables a sanitized reader needs; the library reads no others.
bool passed_on(std::string_view variable) {
  // The equals sign is part of each prefix, so a longer name that merely starts the same way is
  // not passed on.
  for (const std::string_view prefix :
       {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "LSAN_OPTIONS=", "ASAN_SYMBOLIZER_PATH="}) {
    if (variable.starts_with(prefix)) return true;
  }
  return false;
}

// The descriptors are borrowed: the caller has to keep both open until the result arrives through
// `started`.
struct SpawnJob {
  std::vector<std::string> arguments;
  int socket = -1;
  int file = -1;
  std::promise<std::expected<pid_t, int>> started;
};

std::expected<pid_t, int> spawn_now(const SpawnJob& job) {
  // Each copy gets the lowest free number from 10 up. Without them, a file that happened to sit at
  // `kSocketDescriptor` would be closed when the socket is placed there.
  const Descriptor socket(fcntl(job.socket, F_DUPFD_CLOEXEC, kLowestHandedDescriptor));
  const Descriptor file(fcntl(job.file, F_DUPFD_CLOEXEC, kLowestHandedDescriptor));
  if (socket.get() < 0 || file.get() < 0) return std::unexpected(errno);

  posix_spawn_file_actions_t actions;
  if (const int failed = posix_spawn_file_actions_init(&actions); failed != 0) {
    return std::unexpected(failed);
  }
  posix_spawnattr_t attributes;
  if (const int failed = posix_spawnattr_init(&attributes); failed != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(failed);
  }
  // The spawning thread blocks all signals and a child inherits that mask, so the reader is given
  // an empty one. Default actions are set as well, since an ignored signal would stay ignored in
  // the new program.
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  // `failed` keeps the first error and turns the later steps off. These functions return their
  // error instead of setting errno.
  int failed = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (failed == 0) {
    failed = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (failed == 0)
    failed = posix_spawn_file_actions_adddup2(&actions, socket.get(), kSocketDescriptor);
  if (failed == 0) failed = posix_spawn_file_actions_adddup2(&actions, file.get(), kFileDescriptor);
  // The child carries out the actions in the order they were added. Closing comes last, because it
  // also closes the copies from which the socket and the file were just placed.
  if (failed == 0)
    failed = posix_spawn_file_actions_addclosefrom_np(&actions, kFirstFreeDescriptor);
  if (failed == 0) {
    failed = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  if (failed == 0) failed = posix_spawnattr_setsigmask(&attributes, &none);
  if (failed == 0) failed = posix_spawnattr_setsigdefault(&attributes, &all);

  // Both arrays borrow their strings, from `job` and from the environment, and end with a null
  // pointer. `argv[0]` is also the path to run, taken as it stands with no search of PATH, so
  // `arguments` must not be empty.
  std::vector<char*> argv;
  for (const std::string& argument : job.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    if (passed_on(*variable)) envp.push_back(*variable);
  }
  envp.push_back(nullptr);

  pid_t child = -1;
  if (failed == 0) {
    failed = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), envp.data());
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::unexpected(failed);
  return child;
}

// The thread that starts every reader, and its queue. Neither is ever destroyed: the thread
// waits for work until the process ends.
class Spawner {
 public:
  Spawner() {
    // One lasting thread starts the readers because `end_with_parent` ties a reader's life to the
    // thread that started it: started from a caller's thread, it would be killed when that thread
    // ended.
    std::thread([this] { run(); }).detach();
  }

  // Queues the job and waits until the reader has started or failed to. The job is shared, so its
  // promise lives until both threads are done with it.
  std::expected<pid_t, int> spawn(const std::vector<std::string>& arguments, int socket, int file) {
    auto job = std::make_shared<SpawnJob>();
    job->arguments = arguments;
    job->socket = socket;
    job->file = file;
    auto started = job->started.get_future();
    {
      const std::scoped_lock lock(mutex_);
      jobs_.push_back(job);
    }
    wake_.notify_one();
    return started.get();
  }

 private:
  [[noreturn]] void run() {
    // Signals meant for the process go to its other threads.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
      std::shared_ptr<SpawnJob> job;
      {
        std::unique_lock lock(mutex_);
        // The condition covers a job queued before the wait began as well as a wake-up without
        // cause.
        wake_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      // Runs with the lock released, so other callers can queue jobs during a start.
      job->started.set_value(spawn_now(*job));
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<SpawnJob>> jobs_;
};

}  // namespace

std::filesystem::path choose_reader_program(const std::filesystem::path& program_folder,
                                            const std::filesystem::path& built) {
  // An empty folder means that the running program's place is unknown; `hdf5_reader_program`
  // passes one when the link cannot be read.
  if (program_folder.empty()) return built;
  const std::filesystem::path beside = program_folder / hdf5_reader::kProgramName;
  // The reader beside the program wins only if this process may execute it.
  return access(beside.c_str(), X_OK) == 0 ? beside : built;
}

std::filesystem::path hdf5_reader_program() {
  std::error_code error;
  const std::filesystem::path running = std::filesystem::read_symlink("/proc/self/exe", error);
  return choose_reader_program(error ? std::filesystem::path() : running.parent_path(),
                               KQ_HDF5_READER_BUILD_PATH);
}

std::expected<pid_t, int> spawn_reader(const std::vector<std::string>& arguments, int socket,
                                       int file) {
  // Made once, and kept past the end of main: readers may be started until the process ends.
  static Spawner* const spawner = new Spawner;
  return spawner->spawn(arguments, socket, file);
}

}  // namespace kel_parsers::resqml::detail
