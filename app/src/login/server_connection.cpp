// Connecting with a login record.
#include "quenby/server_connection.hpp"

namespace quenby {

// Opens an API client with the host, port, user, password and certificate path of a login record,
// reducing a failed connect to its error text.
std::expected<kel3_api::ApiClient, std::string> connect_with_credentials(
    const Credentials& credentials) {
  auto client = kel3_api::connect(credentials.host, credentials.port, credentials.user,
                                  credentials.password, credentials.cert_path);
  if (!client) return std::unexpected(client.error().text());
  return std::move(*client);
}

}  // namespace quenby
