// The watchdog of one create call.
#include "stall_watchdog.hpp"

namespace kel_network::sending_geometry {

StallWatchdog::StallWatchdog(std::chrono::milliseconds limit, std::function<void()> on_stall,
                             ConnectionProbe* probe)
    : limit_(limit), on_stall_(std::move(on_stall)), probe_(probe) {
  if (limit_.count() > 0) thread_ = std::thread([this] { watch(); });
}

StallWatchdog::~StallWatchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // A question to the server still under way would keep the thread until its own limit.
  if (probe_ != nullptr) probe_->cancel();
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
    wait_ = CurrentWait{std::chrono::steady_clock::now()};
    ++waits_begun_;
    wake = idle_;
  }
  // A thread that already waits for an earlier limit wakes then and measures from here.
  if (wake) changed_.notify_all();
}

void StallWatchdog::end_wait() {
  std::lock_guard lock(mutex_);
  wait_.reset();
}

void StallWatchdog::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!wait_) {
      idle_ = true;
      changed_.wait(lock);
      idle_ = false;
      continue;
    }
    const auto now = std::chrono::steady_clock::now();
    const auto limit_reached = wait_->progress + limit_;
    if (now >= limit_reached) {
      fired_ = true;
      lock.unlock();
      on_stall_();
      return;
    }
    const bool may_ask = probe_ != nullptr && !wait_->unanswered;
    const auto ask_at = wait_->progress + limit_ / 2;
    if (may_ask && now >= ask_at) {
      const std::uint64_t asked_during = waits_begun_;
      lock.unlock();
      // A live server answers at once, but a loaded machine, a connection still being made or a
      // question asked on two connections may take a while: the question has most of what is
      // left of the limit. It ends before the limit, so that its own cancellation is on the wire
      // before the upload's: a server that wakes up then learns that the upload was cancelled
      // before it has read the question.
      const bool answered = probe_->server_answers(limit_ * 9 / 20);
      lock.lock();
      if (wait_ && waits_begun_ == asked_during) {
        if (answered) {
          wait_->progress = std::chrono::steady_clock::now();
        } else {
          wait_->unanswered = true;
        }
      }
      continue;
    }
    changed_.wait_until(lock, may_ask ? ask_at : limit_reached);
  }
}

}  // namespace kel_network::sending_geometry
