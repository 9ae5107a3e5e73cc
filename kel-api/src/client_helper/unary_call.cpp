// The transport of one unary call, on a channel of its own. The reply is taken as raw bytes so
// that a reply without a message and an undecodable reply can each be told apart and named.
#include <kel_network/reply_reading.hpp>

#include "kel_api/client_helper.hpp"
#include "kel_api/replay_log.hpp"

namespace kel3_api::client_helper {

UnaryOutcome send_unary(const InterceptedChannel& service, const std::string& method_path,
                        const google::protobuf::Message& request) {
  UnaryOutcome outcome;
  auto channel = service.ready_channel();
  if (!channel) {
    outcome.status = std::move(channel.error());
    return outcome;
  }
  const auto timeout = service.settings().unary_timeout;
  // Like a streamed request, a request body beyond the replay limit is not kept for a resend.
  const std::size_t body_bytes = request.ByteSizeLong() + retry_helper::kFrameHeaderBytes;
  outcome.status = service.run_with_session_retry(
      [timeout](grpc::ClientContext& context) {
        context.set_deadline(std::chrono::system_clock::now() + timeout);
      },
      [&](grpc::ClientContext& context, bool) -> AttemptOutcome {
        auto status = kel_network::call_for_reply(channel->channel(), method_path, context, request,
                                                  outcome.body);
        outcome.trailing_metadata = kel_network::metadata_from(context.GetServerTrailingMetadata());
        return AttemptOutcome(std::move(status));
      },
      [&]() -> std::optional<grpc::Status> {
        if (body_bytes > retry_helper::kReplayLimitBytes) {
          retry_helper::note_replay_impossible();
          return kel_network::replay_impossible_status();
        }
        if (auto ready = service.wait_ready(*channel); !ready) return std::move(ready.error());
        return std::nullopt;
      });
  return outcome;
}

}  // namespace kel3_api::client_helper
