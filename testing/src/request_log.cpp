// Recording of calls, safe for the server's many handler threads.
#include "request_log.hpp"

#include <algorithm>

namespace kel_testing {

// Keeps the calls in order of arrival and lets threads wait for them to finish. begin returns an
// index that update and finish use later; it stays valid because records are only ever appended
// here. The records are guarded by mutex_, and finish wakes the waiters.
std::size_t RequestLog::begin(RecordedRequest record) {
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
  return records_.size() - 1;
}

// `change` runs with mutex_ held, so it must not call back into the log.
void RequestLog::update(std::size_t index, const std::function<void(RecordedRequest&)>& change) {
  std::lock_guard lock(mutex_);
  change(records_.at(index));
}

void RequestLog::finish(std::size_t index, int status_code, std::string status_message,
                        bool error_envelope, bool cancelled) {
  // Record and listener are copied under the lock and used after it, so a slow listener does not
  // hold up other calls and may itself use the log.
  RecordedRequest finished_record;
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    auto& record = records_.at(index);
    record.status_code = status_code;
    record.status_message = std::move(status_message);
    record.error_envelope = error_envelope;
    record.cancelled = cancelled;
    finished_record = record;
    listener = listener_;
  }
  finished_.notify_all();
  if (listener) listener(finished_record);
}

std::vector<RecordedRequest> RequestLog::snapshot() const {
  std::lock_guard lock(mutex_);
  return records_;
}

// Takes no lock itself; the caller must hold mutex_, as wait_for_finished does.
std::size_t RequestLog::finished_count() const {
  return static_cast<std::size_t>(std::count_if(
      records_.begin(), records_.end(), [](const RecordedRequest& r) { return r.finished(); }));
}

std::vector<RecordedRequest> RequestLog::wait_for_finished(
    std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  finished_.wait_for(lock, timeout, [&] { return finished_count() >= count; });
  return records_;
}

bool RequestLog::wait_for_answered(Method method, std::size_t after,
                                   const std::function<bool()>& give_up) const {
  constexpr auto kGiveUpCheckInterval = std::chrono::milliseconds(20);
  const auto answered = [&] {
    return std::any_of(
        records_.begin() + static_cast<std::ptrdiff_t>(after + 1), records_.end(),
        [&](const RecordedRequest& r) { return r.method == method && r.finished(); });
  };
  std::unique_lock lock(mutex_);
  while (!answered()) {
    if (give_up()) return false;
    // Nothing signals a change in give_up's answer, so the wait ends every 20 ms to ask again.
    finished_.wait_for(lock, kGiveUpCheckInterval);
  }
  return true;
}

void RequestLog::set_listener(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

}  // namespace kel_testing
