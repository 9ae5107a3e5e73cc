// Whether a failed call was ended by the server or by a connection that closed under it.
//
// When the connection under a call closes (the peer reset it or went away, a keepalive ping went
// unanswered), gRPC ends the call with a status it makes up itself: UNAVAILABLE with a text such
// as "Socket closed" or "keepalive watchdog timeout". That status reads exactly like one a server
// sends with its own text (a store in maintenance, a gateway shedding load): both come as a
// trailers-only reply "received from peer". What tells them apart is the connection: a server's
// status leaves it open, a closed connection does not.
#pragma once

#include <grpcpp/grpcpp.h>

namespace kel_network {

// True when `status`, with which a call on `channel` ended, was made up by gRPC for a connection
// that closed under the call. Only UNAVAILABLE is ever such a status. The channel learns of a
// closed connection a moment after the call does, so a connection that still looks open is
// watched for a short while before the status is taken as the server's own.
[[nodiscard]] bool closed_with_connection(grpc::Channel& channel, const grpc::Status& status);

}  // namespace kel_network
