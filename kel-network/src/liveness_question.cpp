// The liveness question as a call of gRPC's callback interface.
#include "liveness_question.hpp"

#include <grpcpp/impl/rpc_method.h>

#include "kel_network/channel_readiness.hpp"
#include "kel_network/status_origin.hpp"
#include "kel_requests.pb.h"

namespace kel_network {
namespace {

// gRPC keeps the deadline on a clock of its own and may end the call a hair before the system
// clock reaches it; a gateway's DEADLINE_EXCEEDED comes long before.
constexpr auto kDeadlineSlack = std::chrono::milliseconds(50);

grpc::ByteBuffer version_request() {
  const std::string bytes = proto::GetVersionRequest().SerializeAsString();
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

}  // namespace

LivenessQuestion::LivenessQuestion(grpc::Channel& channel, const ContextPreparer& headers,
                                   bool wait_for_connection,
                                   std::chrono::system_clock::time_point deadline,
                                   std::function<void()> on_end)
    : request_(version_request()), deadline_(deadline), on_end_(std::move(on_end)) {
  headers(context_);
  context_.set_deadline(deadline);
  context_.set_wait_for_ready(wait_for_connection);
  // Made as a two-way stream: its write completes only once the stream is open on the
  // connection and the request is on its way, which tells a question sent from one that found
  // no stream to spare.
  const grpc::internal::RpcMethod method(kVersionMethod.data(),
                                         grpc::internal::RpcMethod::BIDI_STREAMING);
  grpc::internal::ClientCallbackReaderWriterFactory<grpc::ByteBuffer, grpc::ByteBuffer>::Create(
      &channel, method, &context_, this);
  StartWriteLast(&request_, grpc::WriteOptions());
  StartCall();
}

LivenessQuestion::~LivenessQuestion() {
  withdraw();
  (void)reply();
}

void LivenessQuestion::withdraw() {
  {
    std::lock_guard lock(mutex_);
    if (status_) return;
    withdrawn_ = true;
  }
  context_.TryCancel();
}

void LivenessQuestion::OnWriteDone(bool ok) {
  std::lock_guard lock(mutex_);
  written_ = ok;
}

void LivenessQuestion::OnReadInitialMetadataDone(bool ok) {
  if (!ok) return;  // a status without headers, or none at all: OnDone judges it
  {
    std::lock_guard lock(mutex_);
    headers_received_ = true;
  }
  // The answer is in; the reply message is not wanted.
  context_.TryCancel();
}

void LivenessQuestion::OnDone(const grpc::Status& status) {
  // Notified under the lock: the asker may destroy the question as soon as it sees the status.
  std::lock_guard lock(mutex_);
  status_ = status;
  ended_at_ = std::chrono::system_clock::now();
  ended_.notify_all();
  if (on_end_) on_end_();
}

LivenessQuestion::Reply LivenessQuestion::reply() {
  std::unique_lock lock(mutex_);
  ended_.wait(lock, [&] { return status_.has_value(); });
  return judge();
}

std::optional<LivenessQuestion::Reply> LivenessQuestion::reply_if_ended() const {
  std::lock_guard lock(mutex_);
  if (!status_) return std::nullopt;
  return judge();
}

LivenessQuestion::Reply LivenessQuestion::judge() const {
  if (headers_received_) return Reply::answered;
  if (withdrawn_) return Reply::withdrawn;
  // A request that never left found no connection or no free stream: no status can answer it.
  if (!written_) return Reply::not_carried;
  const bool own_deadline = status_->error_code() == grpc::StatusCode::DEADLINE_EXCEEDED &&
                            ended_at_ + kDeadlineSlack >= deadline_;
  if (own_deadline) return Reply::unanswered;
  if (made_up_for_lost_connection(*status_)) return Reply::not_carried;
  // CANCELLED or DEADLINE_EXCEEDED from a gateway that gave up upstream, UNAVAILABLE from a server
  // that sheds load, a refused session: the server is there to say it.
  return Reply::answered;
}

}  // namespace kel_network
