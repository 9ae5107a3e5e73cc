// The readiness wait of every call and connection.
#include "kel_network/channel_readiness.hpp"

#include <fmt/format.h>
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/rpc_method.h>

#include <algorithm>

namespace kel_network {
namespace {

// How often a wait that can be stopped asks whether to stop.
constexpr auto kStopSlice = std::chrono::milliseconds(100);

// gRPC keeps the reason of a failed connection attempt to itself, but a call made without
// waiting for readiness fails at once with it. The method exists on no server: should the
// connection come up meanwhile, the probe is refused there and changes nothing.
constexpr const char* kProbeMethod = "/kel.quenby.ConnectionProbe/probe";
constexpr auto kProbeTimeout = std::chrono::seconds(2);

std::string failure_cause(grpc::Channel& channel) {
  grpc::ClientContext context;
  context.set_wait_for_ready(false);
  context.set_deadline(std::chrono::system_clock::now() + kProbeTimeout);
  const grpc::internal::RpcMethod method(kProbeMethod, grpc::internal::RpcMethod::NORMAL_RPC);
  grpc::Slice empty("");
  const grpc::ByteBuffer request(&empty, 1);
  grpc::ByteBuffer reply;
  const grpc::Status status = grpc::internal::BlockingUnaryCall<grpc::ByteBuffer, grpc::ByteBuffer>(
      &channel, method, &context, request, &reply);
  if (status.error_code() == grpc::StatusCode::UNAVAILABLE && !status.error_message().empty()) {
    return status.error_message();
  }
  return "the connection attempt failed";
}

}  // namespace

std::expected<void, ChannelNotReady> wait_until_ready(
    grpc::Channel& channel, std::chrono::system_clock::time_point deadline,
    const std::function<bool()>& stop) {
  while (true) {
    if (stop && stop()) return {};
    const grpc_connectivity_state state = channel.GetState(true);
    if (state == GRPC_CHANNEL_READY) return {};
    if (state == GRPC_CHANNEL_TRANSIENT_FAILURE || state == GRPC_CHANNEL_SHUTDOWN) {
      return std::unexpected(ChannelNotReady{failure_cause(channel)});
    }
    const auto now = std::chrono::system_clock::now();
    if (now >= deadline) {
      return std::unexpected(ChannelNotReady{"the connection was not ready in time"});
    }
    channel.WaitForStateChange(state, stop ? std::min(deadline, now + kStopSlice) : deadline);
  }
}

}  // namespace kel_network
