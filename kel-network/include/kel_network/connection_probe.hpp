// Asking the server whether it still answers, while an upload waits on it.
//
// The question is the version call, which every server offers and which changes nothing, made
// with the authorization every call carries, so that a server or gateway sees an ordinary call.
// It travels on a connection of its own: it needs no free stream of the upload's connection,
// which a server that allows one stream per connection would never give it.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <mutex>
#include <string_view>

#include "kel_network/call_attempt.hpp"
#include "kel_network/channel_pool.hpp"

namespace kel_network {

inline constexpr std::string_view kVersionMethod = "/KelNetworkApi/get_version";

class ConnectionProbe {
 public:
  // Starts connecting `channel` at once, so that the first question finds it connected.
  // `run_call` prepares each question's context as it prepares every call of the connection.
  ConnectionProbe(PooledChannel channel, CallRunner run_call);
  ConnectionProbe(const ConnectionProbe&) = delete;
  ConnectionProbe& operator=(const ConnectionProbe&) = delete;

  // True when the server answered within `limit`, whatever its answer; false when it did not,
  // when the connection could not carry the question, or once cancel() was called.
  [[nodiscard]] bool server_answers(std::chrono::milliseconds limit);
  // Ends a question in progress at once, and every later one; from any thread.
  void cancel();

 private:
  PooledChannel channel_;
  CallRunner run_call_;
  std::mutex mutex_;
  grpc::ClientContext* running_ = nullptr;
  bool cancelled_ = false;
};

}  // namespace kel_network
