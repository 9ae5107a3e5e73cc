// The watchdog of one create call.
#include "stall_watchdog.hpp"

#include <algorithm>

namespace kel_network::sending_geometry {
namespace {

StallCause cause_of(const ServerAnswer& answer) {
  if (answer.outcome != ServerAnswer::Outcome::not_asked) return StallCause::silent;
  return answer.server_shutting_down ? StallCause::not_asked_server_shutting_down
                                     : StallCause::not_asked;
}

}  // namespace

StallWatchdog::StallWatchdog(std::chrono::milliseconds limit,
                             std::chrono::milliseconds unread_limit,
                             std::function<void(StallCause)> on_stall, ConnectionProbe* probe)
    : limit_(limit),
      // Only a wait longer than one limit can have seen the server answer.
      unread_limit_(std::max(unread_limit, limit)),
      on_stall_(std::move(on_stall)),
      probe_(probe) {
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

std::optional<StallCause> StallWatchdog::fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

void StallWatchdog::begin_wait() {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    wait_ = CurrentWait{now, now};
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

void StallWatchdog::fire(std::unique_lock<std::mutex>& lock, StallCause cause) {
  fired_ = cause;
  lock.unlock();
  on_stall_(cause);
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
    const auto unread_limit_reached = wait_->began + unread_limit_;
    const bool may_ask = probe_ != nullptr && !wait_->unanswered;
    const auto ask_at = wait_->progress + limit_ / 2;
    // Asked before the limits are looked at: a watch that woke late (a loaded machine) still asks
    // before it gives up, since the user's text says that the question got no answer.
    if (may_ask && now >= ask_at) {
      const std::uint64_t asked_during = waits_begun_;
      lock.unlock();
      // A live server answers at once, but a loaded machine, a connection still being made or a
      // question asked on two connections may take a while: the question has most of what is
      // left of the limit. It ends before the limit, so that its own cancellation is on the wire
      // before the upload's: a server that wakes up then learns that the upload was cancelled
      // before it has read the question.
      const ServerAnswer answer = probe_->ask(question_time(limit_));
      lock.lock();
      if (wait_ && waits_begun_ == asked_during) {
        if (answer.outcome == ServerAnswer::Outcome::answered) {
          wait_->progress = std::chrono::steady_clock::now();
          wait_->cause = StallCause::silent;
        } else {
          wait_->unanswered = true;
          wait_->cause = cause_of(answer);
        }
      }
      continue;
    }
    if (now >= limit_reached) return fire(lock, wait_->cause);
    // Not silent, or the limit would have passed: the server answered within the last limit.
    if (now >= unread_limit_reached) return fire(lock, StallCause::unread);
    changed_.wait_until(lock, std::min(may_ask ? ask_at : limit_reached, unread_limit_reached));
  }
}

}  // namespace kel_network::sending_geometry
