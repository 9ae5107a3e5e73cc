// A channel with the client's own arguments to a test server, trusting the certificate
// authority the server wrote to a PEM file.
#pragma once

#include <grpcpp/grpcpp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "kel_network/client_channel.hpp"

namespace bench_support {

inline std::shared_ptr<grpc::Channel> trusting_channel(const std::string& target,
                                                       const std::filesystem::path& ca_pem) {
  std::ifstream file(ca_pem);
  std::stringstream pem;
  pem << file.rdbuf();
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = pem.str();
  grpc::ChannelArguments arguments;
  kel_network::set_client_channel_arguments(arguments);
  return grpc::CreateCustomChannel(target, grpc::SslCredentials(tls), arguments);
}

}  // namespace bench_support
