// FIFOs for hostile-file tests, and the release of a call stuck on one.
#include "kel_testing/fifo_wait.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace kel_testing {
namespace {

constexpr std::chrono::milliseconds kReleaseStep{20};

// A writer that comes and goes lets a blocked open return, and the reading that follows ends
// at once with no data.
void visit_writing_ends(const std::vector<std::filesystem::path>& fifos) {
  for (const auto& fifo : fifos) {
    const int descriptor = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0) ::close(descriptor);
  }
}

}  // namespace

bool make_fifo(const std::filesystem::path& path) {
  return ::mkfifo(path.c_str(), 0600) == 0;
}

bool ends_within(std::chrono::seconds bound, const std::vector<std::filesystem::path>& fifos,
                 const std::function<void()>& call) {
  auto running = std::async(std::launch::async, call);
  if (running.wait_for(bound) == std::future_status::ready) {
    running.get();
    return true;
  }
  // Only a failing test gets here; the test run's own time limit bounds a call stuck elsewhere.
  while (running.wait_for(kReleaseStep) != std::future_status::ready) visit_writing_ends(fifos);
  running.get();
  return false;
}

FifoReleaser::FifoReleaser(std::chrono::seconds bound, std::vector<std::filesystem::path> fifos)
    : releasing_([bound, fifos = std::move(fifos)](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        const auto stopped = [&] { return stop.stop_requested(); };
        wake.wait_for(lock, stop, bound, stopped);
        while (!stopped()) {
          visit_writing_ends(fifos);
          wake.wait_for(lock, stop, kReleaseStep, stopped);
        }
      }) {}

}  // namespace kel_testing
