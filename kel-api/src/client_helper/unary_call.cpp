// The transport of one unary call. The reply is taken as raw bytes so that a reply without a
// message and an undecodable reply can each be told apart and named. The call is read as a
// stream of replies, of which the first is the reply and the rest are dropped: gRPC's unary call
// takes one message and then waits, until the deadline, for someone to take a second.
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/sync_stream.h>

#include "kel_api/client_helper.hpp"
#include "kel_api/replay_log.hpp"

namespace kel3_api::client_helper {

UnaryOutcome send_unary(const InterceptedChannel& service, const std::string& method_path,
                        const google::protobuf::Message& request) {
  UnaryOutcome outcome;
  if (auto ready = service.wait_ready(); !ready) {
    outcome.status = std::move(ready.error());
    return outcome;
  }
  const grpc::internal::RpcMethod method(method_path.c_str(),
                                         grpc::internal::RpcMethod::SERVER_STREAMING);
  const auto timeout = service.settings().unary_timeout;
  // Like a streamed request, a request body beyond the replay limit is not kept for a resend.
  const std::size_t body_bytes = request.ByteSizeLong() + retry_helper::kFrameHeaderBytes;
  outcome.status = service.run_with_session_retry(
      [timeout](grpc::ClientContext& context) {
        context.set_deadline(std::chrono::system_clock::now() + timeout);
      },
      [&](grpc::ClientContext& context, bool) -> AttemptOutcome {
        std::unique_ptr<grpc::ClientReader<grpc::ByteBuffer>> replies(
            grpc::internal::ClientReaderFactory<grpc::ByteBuffer>::Create(
                service.channel().get(), method, &context, request));
        kel_network::read_reply_message(*replies, outcome.body);
        auto status = replies->Finish();
        outcome.trailing_metadata = kel_network::metadata_from(context.GetServerTrailingMetadata());
        return AttemptOutcome(std::move(status));
      },
      [body_bytes]() -> std::optional<grpc::Status> {
        if (body_bytes <= retry_helper::kReplayLimitBytes) return std::nullopt;
        retry_helper::note_replay_impossible();
        return kel_network::replay_impossible_status();
      });
  return outcome;
}

}  // namespace kel3_api::client_helper
