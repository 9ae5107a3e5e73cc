// Channels with the client's own arguments to a test server, trusting the certificate authority
// the server wrote to a PEM file: one for a raw stub, or the pool an upload takes its channels
// from.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "kel_network/client_channel.hpp"

namespace bench_support {

inline std::string pem_text(const std::filesystem::path& ca_pem) {
  std::ifstream file(ca_pem);
  std::stringstream pem;
  pem << file.rdbuf();
  return pem.str();
}

inline std::shared_ptr<grpc::Channel> trusting_channel(const std::string& target,
                                                       const std::filesystem::path& ca_pem) {
  return kel_network::create_client_channel(target, pem_text(ca_pem));
}

inline std::shared_ptr<kel_network::ChannelPool> trusting_channel_pool(
    const std::string& target, const std::filesystem::path& ca_pem) {
  return kel_network::create_client_channel_pool(target, pem_text(ca_pem));
}

}  // namespace bench_support
