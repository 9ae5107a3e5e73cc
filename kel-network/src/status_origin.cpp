// Telling a server's status from one gRPC made up for a closed connection.
#include "kel_network/status_origin.hpp"

#include <chrono>

namespace kel_network {
namespace {

// How long an open connection is watched after the call ended. gRPC closes the connection and
// ends its calls in one step, and tells the channel a few hops later on its own threads: well
// under this even on a machine loaded several times over. Only a status the server really sent
// waits it out in full.
constexpr auto kClosingNoticeTime = std::chrono::seconds(1);

}  // namespace

bool closed_with_connection(grpc::Channel& channel, const grpc::Status& status) {
  if (status.error_code() != grpc::StatusCode::UNAVAILABLE) return false;
  if (channel.GetState(false) != GRPC_CHANNEL_READY) return true;
  return channel.WaitForStateChange(GRPC_CHANNEL_READY,
                                    std::chrono::system_clock::now() + kClosingNoticeTime);
}

}  // namespace kel_network
