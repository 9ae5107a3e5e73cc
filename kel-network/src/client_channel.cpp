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
  // Each channel gets a quota of its own, so that one connection's reply cannot starve another.
  grpc::ResourceQuota quota("kel-client-channel");
  quota.Resize(kChannelMemoryBytes);
  arguments.SetResourceQuota(quota);
  arguments.SetInt(GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET, 1u << GRPC_COMPRESS_NONE);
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

}  // namespace kel_network
