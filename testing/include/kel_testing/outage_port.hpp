// The port of a server that is down, as a client that reconnects meets it: a frozen process whose
// kernel still takes connections that nothing ever answers, or one that closes every connection
// at once. The second shows the test each connection attempt, so that a restart can be timed
// against the client's reconnect backoff.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kel_testing {

class OutagePort {
 public:
  enum class Behaviour { never_answers, closes_at_once };

  // Listens on 127.0.0.1:`port`, which the stopped server held.
  [[nodiscard]] static std::expected<std::unique_ptr<OutagePort>, std::string> open(
      std::uint16_t port, Behaviour behaviour);
  OutagePort(const OutagePort&) = delete;
  OutagePort& operator=(const OutagePort&) = delete;
  // Stops listening: connections still waiting to be taken are reset.
  ~OutagePort();

  // The arrival times of the connections taken so far (closes_at_once only), once there are
  // `count` of them or `timeout` has passed.
  [[nodiscard]] std::vector<std::chrono::steady_clock::time_point> wait_for_connections(
      std::size_t count, std::chrono::milliseconds timeout);

 private:
  explicit OutagePort(int listener) : listener_(listener) {}
  void take_connections();

  int listener_ = -1;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;
  std::thread taking_;
};

}  // namespace kel_testing
