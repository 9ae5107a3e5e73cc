// The handle of one connection and its service clients.
#include "kel_api/api_client.hpp"

namespace kel3_api {

// Builds, lends out and closes the set of service channels behind an ApiClient. The pointer from
// get_client is borrowed and ends with drop_api_client; after that, get_client and
// clone_api_client return an error.
Result<ApiClientInner*> get_client(ApiClient& client) {
  if (!client.inner_) {
    return std::unexpected(ErrorReport::message(std::string("self.client") + " is a nullptr"));
  }
  return client.inner_.get();
}

void drop_api_client(ApiClient& client) {
  client.inner_.reset();
}

ApiClient build_api_client(std::string user, std::string password,
                           std::shared_ptr<kel_network::ChannelPool> channels,
                           CallSettings settings) {
  InterceptedChannel first(
      AuthState{std::move(user), std::move(password), std::make_shared<SessionSlot>()},
      std::move(channels), settings);
  // Braced initializers run in order, so first may be moved only into the last member, after its
  // clones. They all share one SessionSlot.
  auto inner = std::make_unique<ApiClientInner>(ApiClientInner{
      .feature = first.clone(),
      .feature_class = first.clone(),
      .user_management = first.clone(),
      .network = first.clone(),
      .srs = first.clone(),
      .pirk = first.clone(),
      .commits = std::move(first),
  });
  return ApiClient(std::move(inner));
}

Result<InterceptedChannel> clone_api_client(ApiClient& client) {
  auto inner = get_client(client);
  if (!inner) return std::unexpected(std::move(inner.error()));
  return (*inner)->feature.clone();
}

}  // namespace kel3_api
