// Notices a server that stopped answering an upload. The create call marks each span in which it
// waits on the server (opening the stream, a write that flow control holds back, the reply); when
// a whole limit passes without progress, the watchdog calls `on_stall` once, from its own thread.
//
// Progress is the end of a wait, or an answer of the server to a question. A server that reads
// slowly may let minutes pass between two of its flow-control updates, and once everything is
// sent it may still be reading what the connection holds for it; the client cannot see either.
// So at half the limit, the watchdog asks the server whether it still answers (ConnectionProbe):
// a slow server is waited for however long it takes, a frozen one or a dead connection is given
// up when the limit passes. Waits for the reader are not counted: a slow file is no stalled
// server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "kel_network/connection_probe.hpp"

namespace kel_network::sending_geometry {

class StallWatchdog {
 public:
  // A limit of zero or less watches nothing. Without a probe, every wait is simply timed.
  StallWatchdog(std::chrono::milliseconds limit, std::function<void()> on_stall,
                ConnectionProbe* probe = nullptr);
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

  // True once `on_stall` has been called.
  [[nodiscard]] bool fired() const;

 private:
  struct CurrentWait {
    // The start of the wait, or the last answer of the server during it.
    std::chrono::steady_clock::time_point progress;
    // The server was asked since the last progress and did not answer.
    bool unanswered = false;
  };

  void begin_wait();
  void end_wait();
  void watch();

  const std::chrono::milliseconds limit_;
  std::function<void()> on_stall_;
  ConnectionProbe* const probe_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<CurrentWait> wait_;
  // Counts the waits begun, so that an answer that arrives after its wait ended counts for none.
  std::uint64_t waits_begun_ = 0;
  // The watching thread sleeps until a wait begins; while one runs it only wakes to ask the server
  // or at the limit.
  bool idle_ = false;
  bool stopping_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace kel_network::sending_geometry
