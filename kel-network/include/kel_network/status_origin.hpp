// Whether a failed call was ended by the server or by a connection that closed under it.
//
// When the connection under a call closes (the peer reset it or went away, a keepalive ping went
// unanswered), gRPC ends the call with UNAVAILABLE and a text of its own: "Socket closed",
// "keepalive watchdog timeout", or the system's words for the socket's error ("Broken pipe").
// That status reads exactly like one a server sends with its own text (a store in maintenance, a
// gateway shedding load, a server going down): both come as a reply "received from peer". The
// channel learns of a closed connection only a while after the call does, so its state cannot
// tell them apart when the status arrives; the text can, at once. A server's text that happens to
// be one of gRPC's is taken for the loss it names.
#pragma once

#include <grpcpp/grpcpp.h>

namespace kel_network {

// True when `status` is one gRPC made up for a connection that closed under the call.
[[nodiscard]] bool made_up_for_lost_connection(const grpc::Status& status);

// True when `status` is the one gRPC made up for a connection it closed itself because a
// keep-alive ping went unanswered.
[[nodiscard]] bool made_up_for_unanswered_keepalive(const grpc::Status& status);

}  // namespace kel_network
