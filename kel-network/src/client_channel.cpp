// The limits and options of the client's channels.
#include "kel_network/client_channel.hpp"

#include <grpc/compression.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/resource_quota.h>
#include <grpcpp/security/credentials.h>

namespace kel_network {
namespace {

void set_client_channel_arguments(grpc::ChannelArguments& arguments) {
  arguments.SetMaxSendMessageSize(kMaxUploadMessageBytes);
  arguments.SetMaxReceiveMessageSize(kMaxReplyMessageBytes);
  // A connection of its own: channels with equal arguments would otherwise share connections
  // through gRPC's process-wide pool, and with them a quota that cancels any of their calls.
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  grpc::ResourceQuota quota("kel-client-channel");
  quota.Resize(kChannelMemoryBytes);
  arguments.SetResourceQuota(quota);
  arguments.SetInt(GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET, 1u << GRPC_COMPRESS_NONE);
  // The window the client offers each stream stays at HTTP/2's default instead of growing with
  // the bandwidth gRPC measures: a stream whose reply is not read (the liveness question) is sent
  // no more than that window, however large the reply, and can never fill the quota that the
  // connection's other call shares. A reply that is read gets the window its message needs.
  arguments.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
}

}  // namespace

std::shared_ptr<grpc::Channel> create_client_channel(const std::string& target,
                                                     std::string root_pem,
                                                     grpc::ChannelArguments arguments) {
  set_client_channel_arguments(arguments);
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = std::move(root_pem);
  return grpc::CreateCustomChannel(target, grpc::SslCredentials(tls), arguments);
}

std::shared_ptr<ChannelPool> create_client_channel_pool(std::string target, std::string root_pem,
                                                        grpc::ChannelArguments arguments) {
  return ChannelPool::create([target = std::move(target), root_pem = std::move(root_pem),
                              arguments = std::move(arguments)] {
    return create_client_channel(target, root_pem, arguments);
  });
}

}  // namespace kel_network
