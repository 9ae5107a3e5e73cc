// The arguments of every channel the client opens to a Kel server.
//
// Uploads may send the largest message gRPC carries. Replies are small: one message may hold at
// most kMaxReplyMessageBytes, and the memory a channel holds while replies arrive is bounded too,
// because gRPC checks a message's size only once it holds the whole message, and a server can
// announce gigabytes. Each channel has a connection and a memory quota of its own, and carries one
// call at a time (ChannelPool), so that the quota refuses only the call whose reply outgrew it.
// No compression is offered; gRPC refuses a compressed reply itself (UNIMPLEMENTED "Compression
// algorithm 'gzip' is disabled.") and never inflates it.
#pragma once

#include <grpcpp/channel.h>
#include <grpcpp/support/channel_arguments.h>

#include <cstddef>
#include <memory>
#include <string>

#include "kel_network/channel_pool.hpp"

namespace kel_network {

// Batches of 4096 long traces or vectors are far beyond gRPC's usual limits.
inline constexpr int kMaxUploadMessageBytes = 2147483647;
inline constexpr int kMaxReplyMessageBytes = 4 * 1024 * 1024;
// What gRPC may hold for one channel, most of it data received and not yet taken: room for one
// reply at the receive limit and what the connection reads ahead of it. Beyond it gRPC ends a call
// on the channel with RESOURCE_EXHAUSTED ("Buffers full") and frees its buffers.
inline constexpr std::size_t kChannelMemoryBytes = 2 * kMaxReplyMessageBytes;

// A TLS channel to `target` that trusts the certificate authorities in `root_pem`, with the
// client's limits set over `arguments`.
std::shared_ptr<grpc::Channel> create_client_channel(const std::string& target,
                                                     std::string root_pem,
                                                     grpc::ChannelArguments arguments = {});

// The pool of such channels to `target`, one lent to each call.
std::shared_ptr<ChannelPool> create_client_channel_pool(std::string target, std::string root_pem,
                                                        grpc::ChannelArguments arguments = {});

}  // namespace kel_network
