// A channel with the client's own arguments to a test server, trusting the certificate
// authority the server wrote to a PEM file.
#pragma once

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
  return kel_network::create_client_channel(target, pem.str());
}

}  // namespace bench_support
