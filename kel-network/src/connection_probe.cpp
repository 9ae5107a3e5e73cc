// The liveness question of an upload.
#include "kel_network/connection_probe.hpp"

#include <optional>
#include <string>

#include "kel_network/reply_reading.hpp"
#include "kel_requests.pb.h"

namespace kel_network {
namespace {

// The statuses of a question that the server did not answer: the client gave up, or the
// connection could not carry it. Every other status, a refusal included, came from the server.
bool answered_by_server(const grpc::Status& status) {
  switch (status.error_code()) {
    case grpc::StatusCode::DEADLINE_EXCEEDED:
    case grpc::StatusCode::CANCELLED:
    case grpc::StatusCode::UNAVAILABLE:
      return false;
    default:
      return true;
  }
}

}  // namespace

ConnectionProbe::ConnectionProbe(PooledChannel channel, CallRunner run_call)
    : channel_(std::move(channel)), run_call_(std::move(run_call)) {
  (void)channel_.channel().GetState(true);
}

bool ConnectionProbe::server_answers(std::chrono::milliseconds limit) {
  const std::string method(kVersionMethod);
  std::optional<grpc::Status> last;
  const CallAttempt attempt = [&](grpc::ClientContext& context, bool) -> AttemptOutcome {
    context.set_deadline(std::chrono::system_clock::now() + limit);
    // A connection that is still being made, or made again, is waited for within the limit.
    context.set_wait_for_ready(true);
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return AttemptOutcome(grpc::Status::CANCELLED, false);
      running_ = &context;
    }
    grpc::ByteBuffer reply;
    last = call_for_reply(channel_.channel(), method, context, proto::GetVersionRequest(), reply);
    std::lock_guard lock(mutex_);
    running_ = nullptr;
    return AttemptOutcome(*last);
  };
  // A refused session is an answer too: the question is never asked twice.
  const ResendGate answer_once = [&] { return last; };
  const grpc::Status status = run_call_(attempt, answer_once);
  std::lock_guard lock(mutex_);
  return !cancelled_ && answered_by_server(status);
}

void ConnectionProbe::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  if (running_ != nullptr) running_->TryCancel();
}

}  // namespace kel_network
