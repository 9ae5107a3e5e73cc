// Copying a login record and its JSON form for the page.
#include "quenby/credentials.hpp"

#include <nlohmann/json.hpp>

namespace quenby {

Credentials clone_credentials(const Credentials& credentials) {
  return credentials;
}

std::string credentials_json_text(const Credentials& credentials,
                                  const std::optional<std::string>& notice) {
  // ordered_json keeps the declaration order; dump() without indent has no white space.
  nlohmann::ordered_json object;
  object["host"] = credentials.host;
  object["port"] = credentials.port;
  object["user"] = credentials.user;
  object["password"] = credentials.password;
  object["cert_path"] = credentials.cert_path;
  object["store_password"] = credentials.store_password;
  if (notice) object["notice"] = *notice;
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quenby
