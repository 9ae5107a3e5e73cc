// The liveness question of an upload.
#include "kel_network/connection_probe.hpp"

#include <algorithm>
#include <memory>
#include <semaphore>

#include "liveness_question.hpp"

namespace kel_network {
namespace {

// How often a wait for the question's own connection asks whether the probe was cancelled.
constexpr auto kCancelSlice = std::chrono::milliseconds(100);

using Reply = LivenessQuestion::Reply;

}  // namespace

ConnectionProbe::ConnectionProbe(std::shared_ptr<ChannelPool> channels, grpc::Channel& upload,
                                 ContextPreparer headers)
    : channels_(std::move(channels)), upload_(upload), headers_(std::move(headers)) {}

ConnectionProbe::~ConnectionProbe() {
  if (own_ && own_->channel().GetState(false) != GRPC_CHANNEL_READY) own_->discard();
}

ServerAnswer ConnectionProbe::ask(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::system_clock::now() + limit;
  ServerAnswer answer;
  // Without the connection's headers there is no authorized question to ask, and an unauthorized
  // one is never sent.
  if (cancelled() || !headers_) return answer;
  if (!own_) own_.emplace(channels_->lease());
  // A connection that is there, or is made within the first quarter of the time, is asked on
  // alone.
  const grpc_connectivity_state own_state =
      own_connection(std::chrono::system_clock::now() + limit / 4);
  grpc::Channel& own = own_->channel();
  // A connection that is no longer ready while the upload still runs on it has had GOAWAY: a new
  // call would need a new connection, which the question's own channel is there to make.
  const bool upload_takes_calls = upload_.GetState(false) == GRPC_CHANNEL_READY;
  const auto on_upload = [&] {
    if (upload_takes_calls) return ask_on({{&upload_, false}}, deadline);
    answer.server_shutting_down = true;
    return ServerAnswer::Outcome::not_asked;
  };
  switch (own_state) {
    case GRPC_CHANNEL_READY:
      answer.outcome = ask_on({{&own, true}}, deadline);
      // A connection that closed under the question did not carry it.
      if (answer.outcome == ServerAnswer::Outcome::not_asked) answer.outcome = on_upload();
      break;
    case GRPC_CHANNEL_TRANSIENT_FAILURE:
    case GRPC_CHANNEL_SHUTDOWN:
      answer.outcome = on_upload();
      break;
    default:
      // Still being made, perhaps held up for good: asked on both, the first answer counts.
      if (upload_takes_calls) {
        answer.outcome = ask_on({{&own, true}, {&upload_, false}}, deadline);
      } else {
        answer.server_shutting_down = true;
        answer.outcome = ask_on({{&own, true}}, deadline);
      }
      break;
  }
  return answer;
}

grpc_connectivity_state ConnectionProbe::own_connection(
    std::chrono::system_clock::time_point until) {
  grpc::Channel& own = own_->channel();
  // Asks for a connection where there is none; a channel whose attempts failed makes its next one
  // when gRPC's backoff says, not at every question.
  grpc_connectivity_state state = own.GetState(true);
  while (state == GRPC_CHANNEL_IDLE || state == GRPC_CHANNEL_CONNECTING) {
    const auto now = std::chrono::system_clock::now();
    if (now >= until || cancelled()) break;
    own.WaitForStateChange(state, std::min(until, now + kCancelSlice));
    state = own.GetState(true);
  }
  return state;
}

ServerAnswer::Outcome ConnectionProbe::ask_on(
    const std::vector<std::pair<grpc::Channel*, bool>>& channels,
    std::chrono::system_clock::time_point deadline) {
  std::counting_semaphore<> ended(0);
  std::vector<std::unique_ptr<LivenessQuestion>> questions;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return ServerAnswer::Outcome::not_asked;
    for (const auto& [channel, wait_for_connection] : channels) {
      questions.push_back(std::make_unique<LivenessQuestion>(
          *channel, headers_, wait_for_connection, deadline, [&ended] { ended.release(); }));
      running_.push_back(questions.back().get());
    }
  }
  bool answered = false;
  for (std::size_t waiting = questions.size(); waiting > 0; --waiting) {
    ended.acquire();
    if (answered) continue;
    answered = std::ranges::any_of(questions, [](const auto& question) {
      return question->reply_if_ended() == Reply::answered;
    });
    // The others are not waited for.
    if (answered) {
      for (auto& question : questions) question->withdraw();
    }
  }
  {
    std::lock_guard lock(mutex_);
    std::erase_if(running_, [&](LivenessQuestion* running) {
      return std::ranges::any_of(questions,
                                 [&](const auto& question) { return question.get() == running; });
    });
  }
  if (answered) return ServerAnswer::Outcome::answered;
  const bool unanswered = std::ranges::any_of(
      questions, [](const auto& question) { return question->reply() == Reply::unanswered; });
  return unanswered ? ServerAnswer::Outcome::unanswered : ServerAnswer::Outcome::not_asked;
}

bool ConnectionProbe::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void ConnectionProbe::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  for (auto* running : running_) running->withdraw();
}

}  // namespace kel_network
