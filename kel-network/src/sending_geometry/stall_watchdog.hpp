// Notices a server that stopped answering an upload. The create call marks each span in which it
// waits on the server (opening the stream, a write that flow control holds back, the reply); when
// a whole limit passes without progress, the watchdog calls `on_stall` once, from its own thread.
//
// Progress is the end of a wait, or an answer of the server to a question. A server that reads
// slowly may let minutes pass between two of its flow-control updates, and once everything is
// sent it may still be reading what the connection holds for it; the client cannot see either.
// So at half the limit, the watchdog asks the server whether it still answers (ConnectionProbe):
// a slow server is waited for however long it takes, a frozen one or a dead connection is given
// up when the limit passes and the question went unanswered. Where no question got through, the
// limit still ends the wait, and the stall says so. A server that answers every question while the
// connection takes no more of the upload is waited for up to the unread limit. Waits for the reader
// are not counted: a slow file is no stalled server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "kel_network/connection_probe.hpp"
#include "kel_network/sending_geometry/create_call.hpp"

namespace kel_network::sending_geometry {

// How long the watchdog's question has, asked at half the stall limit: it ends before the limit,
// so that its own cancellation is on the wire before the upload's.
constexpr std::chrono::milliseconds question_time(std::chrono::milliseconds limit) {
  return limit * 9 / 20;
}

class StallWatchdog {
 public:
  // A limit of zero or less watches nothing. Without a probe, every wait is simply timed.
  // `unread_limit` bounds a wait during which the server answers but makes no progress.
  StallWatchdog(std::chrono::milliseconds limit, std::chrono::milliseconds unread_limit,
                std::function<void(StallCause)> on_stall, ConnectionProbe* probe = nullptr);
  StallWatchdog(const StallWatchdog&) = delete;
  StallWatchdog& operator=(const StallWatchdog&) = delete;
  ~StallWatchdog();

  // One wait on the server, from construction to destruction.
  class Wait {
   public:
    explicit Wait(StallWatchdog& watchdog) : watchdog_(watchdog) { watchdog_.begin_wait(); }
    Wait(const Wait&) = delete;
    Wait& operator=(const Wait&) = delete;
    ~Wait() { watchdog_.end_wait(); }

   private:
    StallWatchdog& watchdog_;
  };

  // Why `on_stall` was called, once it has been.
  [[nodiscard]] std::optional<StallCause> fired() const;

 private:
  struct CurrentWait {
    // When the wait began: the last progress of the upload itself.
    std::chrono::steady_clock::time_point began;
    // The start of the wait, or the last answer of the server during it.
    std::chrono::steady_clock::time_point progress;
    // The server was asked since the last progress and did not answer, or could not be asked.
    bool unanswered = false;
    // What that question found.
    StallCause cause = StallCause::silent;
  };

  void begin_wait();
  void end_wait();
  void watch();
  void fire(std::unique_lock<std::mutex>& lock, StallCause cause);

  const std::chrono::milliseconds limit_;
  const std::chrono::milliseconds unread_limit_;
  std::function<void(StallCause)> on_stall_;
  ConnectionProbe* const probe_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<CurrentWait> wait_;
  // Counts the waits begun, so that an answer that arrives after its wait ended counts for none.
  std::uint64_t waits_begun_ = 0;
  // The watching thread sleeps until a wait begins; while one runs it only wakes to ask the server
  // or at a limit.
  bool idle_ = false;
  bool stopping_ = false;
  std::optional<StallCause> fired_;
  std::thread thread_;
};

}  // namespace kel_network::sending_geometry
