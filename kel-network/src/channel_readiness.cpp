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

constexpr auto kFailureCauseTimeout = std::chrono::seconds(2);
// How long a channel that was connected or failed before is given for the one connection attempt it
// is told to make: enough for a TCP connection and a TLS handshake to a server that is back. gRPC
// does not show that attempt failing, so without this bound every call would wait out the whole
// readiness time while the server stays down.
constexpr auto kFreshAttemptTime = std::chrono::seconds(3);

// A call made without waiting for the channel to connect: on a channel that failed, gRPC ends it
// at once with the reason of the failed connection attempt.
grpc::Status failing_call(grpc::Channel& channel, grpc::ClientContext& context) {
  context.set_wait_for_ready(false);
  // Called only on a channel that failed, where gRPC ends it before anything is sent; should the
  // channel connect in that moment, the server gets the harmless version call.
  const std::string name(kVersionMethod);
  const grpc::internal::RpcMethod method(name.c_str(), grpc::internal::RpcMethod::NORMAL_RPC);
  grpc::Slice empty("");
  const grpc::ByteBuffer request(&empty, 1);
  grpc::ByteBuffer reply;
  return grpc::internal::BlockingUnaryCall<grpc::ByteBuffer, grpc::ByteBuffer>(
      &channel, method, &context, request, &reply);
}

// gRPC keeps the reason of a failed connection attempt to itself; a failing call learns it.
std::string failure_cause(grpc::Channel& channel) {
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + kFailureCauseTimeout);
  const grpc::Status status = failing_call(channel, context);
  if (status.error_code() == grpc::StatusCode::UNAVAILABLE && !status.error_message().empty()) {
    return status.error_message();
  }
  return "the connection attempt failed";
}

}  // namespace

std::expected<void, ChannelNotReady> wait_until_ready(
    grpc::Channel& channel, bool connected_before, std::chrono::system_clock::time_point deadline,
    const std::function<bool()>& stop) {
  grpc_connectivity_state state = channel.GetState(true);
  // gRPC keeps a channel in TRANSIENT_FAILURE through its later attempts, so a failure of the
  // attempt started here shows only when a state change is seen first.
  bool failure_is_old = state == GRPC_CHANNEL_TRANSIENT_FAILURE;
  if (state != GRPC_CHANNEL_READY && (connected_before || failure_is_old)) {
    grpc::experimental::ChannelResetConnectionBackoff(&channel);
    deadline = std::min(deadline, std::chrono::system_clock::now() + kFreshAttemptTime);
  }
  while (true) {
    if (stop && stop()) return {};
    if (state == GRPC_CHANNEL_READY) return {};
    if (state == GRPC_CHANNEL_SHUTDOWN ||
        (state == GRPC_CHANNEL_TRANSIENT_FAILURE && !failure_is_old)) {
      return std::unexpected(ChannelNotReady{failure_cause(channel)});
    }
    const auto now = std::chrono::system_clock::now();
    if (now >= deadline) {
      if (state == GRPC_CHANNEL_TRANSIENT_FAILURE) {
        return std::unexpected(ChannelNotReady{failure_cause(channel)});
      }
      return std::unexpected(ChannelNotReady{"the connection was not ready in time"});
    }
    channel.WaitForStateChange(state, stop ? std::min(deadline, now + kStopSlice) : deadline);
    const grpc_connectivity_state next = channel.GetState(true);
    if (next != state) failure_is_old = false;
    state = next;
  }
}

}  // namespace kel_network
