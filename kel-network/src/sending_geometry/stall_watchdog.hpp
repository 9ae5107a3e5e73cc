// Notices a server that stopped answering an upload. The create call marks each span in which it
// waits on the server (opening the stream, a write that flow control holds back, the reply);
// when one lasts longer than the limit, the watchdog calls `on_stall` once, from its own thread.
// Waits for the reader are not counted: a slow file is no stalled server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace kel_network::sending_geometry {

class StallWatchdog {
 public:
  // A limit of zero or less watches nothing.
  StallWatchdog(std::chrono::milliseconds limit, std::function<void()> on_stall);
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
  void begin_wait();
  void end_wait();
  void watch();

  const std::chrono::milliseconds limit_;
  std::function<void()> on_stall_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::chrono::steady_clock::time_point> waiting_since_;
  // The watching thread sleeps until a wait begins; while one runs it only wakes at the limit.
  bool idle_ = false;
  bool stopping_ = false;
  bool fired_ = false;
  std::thread thread_;
};

}  // namespace kel_network::sending_geometry
