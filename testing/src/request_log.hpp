// Every call the server received, recorded as it arrives and completed when it is answered.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "kel_testing/recorded_request.hpp"

namespace kel_testing {

class RequestLog {
 public:
  using Listener = std::function<void(const RecordedRequest&)>;

  std::size_t begin(RecordedRequest record);
  void update(std::size_t index, const std::function<void(RecordedRequest&)>& change);
  void finish(std::size_t index, int status_code, std::string status_message, bool error_envelope,
              bool cancelled);

  std::vector<RecordedRequest> snapshot() const;
  // Waits until at least `count` calls have been answered, or the timeout passes.
  std::vector<RecordedRequest> wait_for_finished(std::size_t count,
                                                 std::chrono::milliseconds timeout) const;
  // Waits until a call of `method` recorded after the record `after` has been answered: true then,
  // false as soon as `give_up` (asked every few milliseconds) says so.
  bool wait_for_answered(Method method, std::size_t after,
                         const std::function<bool()>& give_up) const;
  // Called with every answered call, outside the log's lock.
  void set_listener(Listener listener);

 private:
  std::size_t finished_count() const;

  mutable std::mutex mutex_;
  mutable std::condition_variable finished_;
  std::vector<RecordedRequest> records_;
  Listener listener_;
};

}  // namespace kel_testing
