// The state of a channel's connection: waiting until it is ready, and asking a connected server
// whether it still answers.
//
// gRPC's WaitForConnected waits through failed connection attempts until its deadline; a refused
// connection or a failed TLS handshake ends this wait as soon as the channel reports it, with the
// channel's own words for the cause.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kel_network {

// What the user reads of any failure to reach the server; the cause goes to the trace.
inline constexpr std::string_view kTransportErrorText = "transport error";

struct ChannelNotReady {
  // The channel's description of the failed attempt ("... Connection refused", "... Ssl handshake
  // failed ..."), or that the time limit passed; for logs, never for the user.
  std::string cause;
};

// Waits until `channel` is connected, its connection attempt fails, or `deadline` passes. `stop`,
// asked between short waits, ends the wait early as if the channel were ready, so that a caller
// that has been cancelled goes on to end its call at once.
//
// A channel that already failed before this wait (its connection was lost and reconnecting
// failed) sits out gRPC's reconnect backoff, which grows to two minutes, though the server may be
// back long since. Such a channel is told to try again at once, and the wait lasts until it
// connects, a few seconds pass (the time one attempt needs), or the deadline passes; a failure of
// an attempt seen to start during this wait ends it at once, as it does for a channel that never
// connected.
[[nodiscard]] std::expected<void, ChannelNotReady> wait_until_ready(
    grpc::Channel& channel, std::chrono::system_clock::time_point deadline,
    const std::function<bool()>& stop = {});

// Asks the server at the other end of a connected channel whether it still answers: a call to a
// method that no server offers, which a live server refuses at once without running anything of
// its own. A frozen server, or a connection that no longer carries anything, leaves it unanswered.
class ConnectionProbe {
 public:
  explicit ConnectionProbe(std::shared_ptr<grpc::Channel> channel);
  ConnectionProbe(const ConnectionProbe&) = delete;
  ConnectionProbe& operator=(const ConnectionProbe&) = delete;

  // True when the server answered within `limit`; false when it did not, when the channel is not
  // connected, or once cancel() was called.
  [[nodiscard]] bool server_answers(std::chrono::milliseconds limit);
  // Ends a probe in progress at once, and every later one; from any thread.
  void cancel();

 private:
  std::shared_ptr<grpc::Channel> channel_;
  std::mutex mutex_;
  grpc::ClientContext* running_ = nullptr;
  bool cancelled_ = false;
};

}  // namespace kel_network
