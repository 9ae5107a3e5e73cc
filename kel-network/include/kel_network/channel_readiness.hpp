// Waiting until a channel's connection is ready.
//
// gRPC's WaitForConnected waits through failed connection attempts until its deadline; a refused
// connection or a failed TLS handshake ends this wait as soon as the channel reports it, with the
// channel's own words for the cause.
#pragma once

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kel_network {

// The server's version call: offered by every server and changing nothing, so it is what the
// client asks when it only wants to know whether the server is there.
inline constexpr std::string_view kVersionMethod = "/KelNetworkApi/get_version";

// What the user reads of any failure to reach the server; the cause goes to the trace.
inline constexpr std::string_view kTransportErrorText = "transport error";

struct ChannelNotReady {
  // The channel's description of the failed attempt ("... Connection refused", "... Ssl handshake
  // failed ..."), or that the time limit passed; for logs, never for the user.
  std::string cause;
};

// Waits until `channel` is connected, its connection attempt fails, or `deadline` passes. `stop`,
// asked between short waits, ends the wait early as if the channel were ready, so that a caller
// that has been cancelled goes on to end its call at once.
//
// A channel that was connected before (`connected_before`), or whose attempts already failed
// before this wait, may sit out gRPC's reconnect backoff, which grows to two minutes, though the
// server may be back long since; gRPC may also report it CONNECTING for as long as an attempt
// to a server that does not answer lasts. Such a channel is told to try again at once, whatever
// state gRPC reports, and the wait lasts until it connects, a few seconds pass (the time one
// attempt needs), or the deadline passes. A failure of an attempt seen to start during this wait
// ends it at once, as it does for a channel that never connected.
[[nodiscard]] std::expected<void, ChannelNotReady> wait_until_ready(
    grpc::Channel& channel, bool connected_before, std::chrono::system_clock::time_point deadline,
    const std::function<bool()>& stop = {});

}  // namespace kel_network
