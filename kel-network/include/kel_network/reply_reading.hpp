// How every call of this system reads its reply stream, unary and streamed alike.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/support/byte_buffer.h>
#include <grpcpp/support/status.h>

#include <string>

namespace kel_network {

// True when the message last read on `context`'s call was marked compressed. The client offers
// no compression, and gRPC refuses every encoding it knows but identity; a message so marked came
// without an encoding to read it by, and gRPC would hand it over as it is.
[[nodiscard]] bool last_message_marked_compressed(grpc::ClientContext& context);

// Reads the reply of a call on `context`: the first message is the reply, and further messages
// are read and dropped, so that the call goes on to its status at once instead of waiting for
// someone to take them. `reply` stays invalid when no message came. A message marked compressed
// cancels the call and is not kept: false then, and the call's status is
// compressed_without_encoding_status().
template <class ReplyStream>
[[nodiscard]] bool read_reply_message(ReplyStream& stream, grpc::ClientContext& context,
                                      grpc::ByteBuffer& reply) {
  reply.Clear();
  if (!stream.Read(&reply)) {
    reply.Clear();
    return true;
  }
  bool readable = !last_message_marked_compressed(context);
  grpc::ByteBuffer dropped;
  while (readable && stream.Read(&dropped)) {
    dropped.Clear();
    readable = !last_message_marked_compressed(context);
  }
  if (!readable) {
    reply.Clear();
    context.TryCancel();
    while (stream.Read(&dropped)) dropped.Clear();
  }
  return readable;
}

// One call of a method that answers one request with one reply, on `context` as the caller
// prepared it. It is made as a reply stream and read as above: gRPC's unary call takes one
// message and then waits, until the deadline, for someone to take a second. The reply stays raw
// bytes, for the system's own decoder.
[[nodiscard]] grpc::Status call_for_reply(grpc::Channel& channel, const std::string& method_path,
                                          grpc::ClientContext& context,
                                          const google::protobuf::Message& request,
                                          grpc::ByteBuffer& reply);

}  // namespace kel_network
