// The watchdog of one create call.
#include "stall_watchdog.hpp"

namespace kel_network::sending_geometry {

StallWatchdog::StallWatchdog(std::chrono::milliseconds limit, std::function<void()> on_stall)
    : limit_(limit), on_stall_(std::move(on_stall)) {
  if (limit_.count() > 0) thread_ = std::thread([this] { watch(); });
}

StallWatchdog::~StallWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool StallWatchdog::fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

void StallWatchdog::begin_wait() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    waiting_since_ = std::chrono::steady_clock::now();
    wake = idle_;
  }
  // A thread that already waits for an earlier limit wakes then and measures from here.
  if (wake) changed_.notify_all();
}

void StallWatchdog::end_wait() {
  std::lock_guard lock(mutex_);
  waiting_since_.reset();
}

void StallWatchdog::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!waiting_since_) {
      idle_ = true;
      changed_.wait(lock);
      idle_ = false;
      continue;
    }
    const auto limit_reached = *waiting_since_ + limit_;
    if (std::chrono::steady_clock::now() >= limit_reached) {
      fired_ = true;
      lock.unlock();
      on_stall_();
      return;
    }
    changed_.wait_until(lock, limit_reached);
  }
}

}  // namespace kel_network::sending_geometry
