// Asking the server whether it still answers, while an upload waits on it.
//
// The question is the version call, which every server offers and which changes nothing, made
// with the headers every call of the connection carries, so that a server or gateway sees an
// ordinary authorized call; it leaves the session of the calls alone. Any status the server sends
// is an answer, a refusal, CANCELLED and DEADLINE_EXCEEDED included; its reply message is never
// read, so no reply, however large, takes memory from the upload.
//
// It travels on a connection of its own, opened when the first question is due: it needs no free
// stream of the upload's connection, which a server that allows one stream per connection would
// never give it. A path that allows one connection at a time (a per-client limit, a NAT or
// firewall cap) may hold that connection back, refuse it or delay it; a question that could not
// be asked is no evidence that the server stopped, so while the question's own connection is not
// made the question is also asked on the upload's connection. A connection that failed is tried
// again only as gRPC's reconnect backoff allows, as for any other call. Where neither connection
// can carry the question, the round says so, and why when it is known.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kel_network/call_attempt.hpp"
#include "kel_network/channel_pool.hpp"

namespace kel_network {

class LivenessQuestion;

// What one round of questions learned.
struct ServerAnswer {
  enum class Outcome {
    answered,
    // A question reached a connection of the server and went unanswered.
    unanswered,
    // No connection could carry a question.
    not_asked,
  };
  Outcome outcome = Outcome::not_asked;
  // The upload's connection took no further call because the server sent GOAWAY: it is shutting
  // down and lets only the calls in flight finish.
  bool server_shutting_down = false;
};

class ConnectionProbe {
 public:
  // `channels` lends the question its own channel; `upload` is the channel of the upload's call,
  // which outlives the probe; `headers` are those of every call of the connection, authorization
  // included.
  ConnectionProbe(std::shared_ptr<ChannelPool> channels, grpc::Channel& upload,
                  ContextPreparer headers);
  ConnectionProbe(const ConnectionProbe&) = delete;
  ConnectionProbe& operator=(const ConnectionProbe&) = delete;
  // A question's own channel goes back to the pool only when it is connected.
  ~ConnectionProbe();

  // Asks within `limit`. Not asked once cancel() was called.
  [[nodiscard]] ServerAnswer ask(std::chrono::milliseconds limit);
  // Ends the questions in progress at once, and every later one; from any thread.
  void cancel();

 private:
  // The own channel's state once it is connected, has failed, or `until` passed.
  grpc_connectivity_state own_connection(std::chrono::system_clock::time_point until);
  // Asks on each of `channels` at once (true: wait for the connection); the first answer ends
  // the others.
  ServerAnswer::Outcome ask_on(const std::vector<std::pair<grpc::Channel*, bool>>& channels,
                               std::chrono::system_clock::time_point deadline);
  [[nodiscard]] bool cancelled() const;

  std::shared_ptr<ChannelPool> channels_;
  grpc::Channel& upload_;
  ContextPreparer headers_;
  std::optional<PooledChannel> own_;
  mutable std::mutex mutex_;
  // The questions in progress.
  std::vector<LivenessQuestion*> running_;
  bool cancelled_ = false;
};

}  // namespace kel_network
