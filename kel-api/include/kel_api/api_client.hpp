// The connected server client: TLS connections to one server, one service client per server
// service over them, all sharing the session of the login. Obtained only through `connect`.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "kel_api/error.hpp"
#include "kel_api/intercepted_channel.hpp"

namespace kel3_api {

// The service clients of one connection. Each is the channel of its service; the method paths
// name the service, so a call cannot reach another one.
struct ApiClientInner {
  InterceptedChannel feature;          // KelFeatureApi (the create stream uses a clone)
  InterceptedChannel feature_class;    // KelFeatureClassApi
  InterceptedChannel user_management;  // KelUserManagment
  InterceptedChannel network;          // KelNetworkApi
  InterceptedChannel srs;              // KelSrsApi
  InterceptedChannel pirk;             // KelPirk
  InterceptedChannel commits;          // KelCommits
};

// Owns one connection until `drop_api_client`; moved between owners, never copied.
class ApiClient {
 public:
  ApiClient() = default;
  explicit ApiClient(std::unique_ptr<ApiClientInner> inner) : inner_(std::move(inner)) {}
  ApiClient(ApiClient&&) noexcept = default;
  ApiClient& operator=(ApiClient&&) noexcept = default;
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

 private:
  friend Result<ApiClientInner*> get_client(ApiClient& client);
  friend void drop_api_client(ApiClient& client);
  std::unique_ptr<ApiClientInner> inner_;
};

// The service clients of a connected handle, or "self.client is a nullptr" after release.
[[nodiscard]] Result<ApiClientInner*> get_client(ApiClient& client);

// Releases the connection; a second release does nothing.
void drop_api_client(ApiClient& client);

// A handle over the channels of an already connected server, with an empty session.
[[nodiscard]] ApiClient build_api_client(std::string user, std::string password,
                                         std::shared_ptr<kel_network::ChannelPool> channels,
                                         CallSettings settings = {});

// A clone of the feature service client for one upload stream: same channels, same session.
[[nodiscard]] Result<InterceptedChannel> clone_api_client(ApiClient& client);

// Loads the root certificate, opens the TLS channel to host:port (server name = host), waits for
// it to connect, asks for the server's version and accepts only feature level "3.11.*".
// Blocks the calling thread; run it on the task pool.
[[nodiscard]] Result<ApiClient> connect(std::string_view host, std::uint16_t port,
                                        std::string_view user, std::string_view password,
                                        std::string_view cert_path, CallSettings settings = {});

}  // namespace kel3_api
