// The liveness question of an upload.
#include "kel_network/connection_probe.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

#include "kel_network/reply_reading.hpp"
#include "kel_network/status_origin.hpp"
#include "kel_requests.pb.h"

namespace kel_network {

ConnectionProbe::ConnectionProbe(std::shared_ptr<ChannelPool> channels, grpc::Channel& upload,
                                 ContextPreparer prepare)
    : channels_(std::move(channels)), upload_(upload), prepare_(std::move(prepare)) {}

ConnectionProbe::~ConnectionProbe() {
  if (own_ && own_->channel().GetState(false) != GRPC_CHANNEL_READY) own_->discard();
}

bool ConnectionProbe::server_answers(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::system_clock::now() + limit;
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return false;
    round_answered_ = false;
  }
  if (!own_) own_.emplace(channels_->lease());
  // A connection that is there, or is made within the first quarter of the time, is asked on
  // alone. A connection that failed before gets a fresh attempt at once instead of waiting out
  // gRPC's backoff.
  (void)own_->wait_until_ready(std::chrono::system_clock::now() + limit / 4,
                               [this] { return cancelled(); });
  grpc::Channel& own = own_->channel();
  switch (own.GetState(false)) {
    case GRPC_CHANNEL_READY: {
      const Reply reply = ask(own, true, deadline);
      // A connection that closed under the question did not carry it.
      if (reply != Reply::not_carried) return reply == Reply::answered;
      return ask(upload_, false, deadline) == Reply::answered;
    }
    case GRPC_CHANNEL_TRANSIENT_FAILURE:
    case GRPC_CHANNEL_SHUTDOWN:
      return ask(upload_, false, deadline) == Reply::answered;
    default:
      // Still being made, perhaps held up for good: asked on both, the first answer counts.
      return ask_both(own, deadline) == Reply::answered;
  }
}

ConnectionProbe::Reply ConnectionProbe::ask_both(grpc::Channel& own,
                                                 std::chrono::system_clock::time_point deadline) {
  Reply on_upload = Reply::not_carried;
  std::thread upload_question;
  try {
    upload_question = std::thread([&] { on_upload = ask(upload_, false, deadline); });
  } catch (const std::system_error&) {
    // No thread to spare: the upload's connection, which is made, is asked alone.
    return ask(upload_, false, deadline);
  }
  const Reply on_own = ask(own, true, deadline);
  upload_question.join();
  if (on_own == Reply::answered || on_upload == Reply::answered) return Reply::answered;
  return on_upload;
}

ConnectionProbe::Reply ConnectionProbe::ask(grpc::Channel& channel, bool wait_for_connection,
                                            std::chrono::system_clock::time_point deadline) {
  grpc::ClientContext context;
  if (prepare_) prepare_(context);
  context.set_deadline(deadline);
  context.set_wait_for_ready(wait_for_connection);
  {
    std::lock_guard lock(mutex_);
    if (cancelled_ || round_answered_) return Reply::unanswered;
    running_.push_back(&context);
  }
  const std::string method(kVersionMethod);
  grpc::ByteBuffer reply;
  const grpc::Status status =
      call_for_reply(channel, method, context, proto::GetVersionRequest(), reply);
  {
    std::lock_guard lock(mutex_);
    std::erase(running_, &context);
  }
  Reply outcome = Reply::answered;
  switch (status.error_code()) {
    case grpc::StatusCode::CANCELLED:
      outcome = Reply::unanswered;
      break;
    case grpc::StatusCode::DEADLINE_EXCEEDED:
      // Sent and not answered, or never sent for want of a connection.
      outcome =
          channel.GetState(false) == GRPC_CHANNEL_READY ? Reply::unanswered : Reply::not_carried;
      break;
    default:
      if (closed_with_connection(channel, status)) outcome = Reply::not_carried;
      break;
  }
  if (outcome == Reply::answered) {
    std::lock_guard lock(mutex_);
    round_answered_ = true;
    for (auto* other : running_) other->TryCancel();
  }
  return outcome;
}

bool ConnectionProbe::cancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

void ConnectionProbe::cancel() {
  std::lock_guard lock(mutex_);
  cancelled_ = true;
  for (auto* running : running_) running->TryCancel();
}

}  // namespace kel_network
