// Asking the server whether it still answers, while an upload waits on it.
//
// The question is the version call, which every server offers and which changes nothing, made
// with the headers every call of the connection carries, so that a server or gateway sees an
// ordinary call; it leaves the session of the calls alone. Any status the server sends is an
// answer, a refusal included.
//
// It travels on a connection of its own, opened when the first question is due: it needs no free
// stream of the upload's connection, which a server that allows one stream per connection would
// never give it. A path that allows one connection at a time (a per-client limit, a NAT or
// firewall cap) may hold that connection back, refuse it or delay it; a question that could not
// be asked is no evidence that the server stopped, so while the question's own connection is not
// made the question is also asked on the upload's connection. Where neither can carry it, no
// answer comes, and the upload is judged by its own progress alone.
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

class ConnectionProbe {
 public:
  // `channels` lends the question its own channel; `upload` is the channel of the upload's call,
  // which outlives the probe; `prepare` puts the connection's headers on each question.
  ConnectionProbe(std::shared_ptr<ChannelPool> channels, grpc::Channel& upload,
                  ContextPreparer prepare);
  ConnectionProbe(const ConnectionProbe&) = delete;
  ConnectionProbe& operator=(const ConnectionProbe&) = delete;
  // A question's own channel goes back to the pool only when it is connected.
  ~ConnectionProbe();

  // True when the server answered within `limit`; false when it did not, when no connection could
  // carry the question, or once cancel() was called.
  [[nodiscard]] bool server_answers(std::chrono::milliseconds limit);
  // Ends the questions in progress at once, and every later one; from any thread.
  void cancel();

 private:
  enum class Reply { answered, unanswered, not_carried };

  Reply ask(grpc::Channel& channel, bool wait_for_connection,
            std::chrono::system_clock::time_point deadline);
  Reply ask_both(grpc::Channel& own, std::chrono::system_clock::time_point deadline);
  [[nodiscard]] bool cancelled() const;

  std::shared_ptr<ChannelPool> channels_;
  grpc::Channel& upload_;
  ContextPreparer prepare_;
  std::optional<PooledChannel> own_;
  mutable std::mutex mutex_;
  // The questions in progress, asked on one or both connections at once.
  std::vector<grpc::ClientContext*> running_;
  // One question of the current round was answered: the others are not waited for.
  bool round_answered_ = false;
  bool cancelled_ = false;
};

}  // namespace kel_network
