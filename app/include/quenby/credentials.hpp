// The login record: what the user enters to reach the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quenby {

struct Credentials {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
  std::string password;
  std::string cert_path;
  bool store_password = false;

  friend bool operator==(const Credentials&, const Credentials&) = default;
};

// An independent copy; the copy owns its own texts.
[[nodiscard]] Credentials clone_credentials(const Credentials& credentials);

// The stored login as the page reads it: one compact JSON object with the six fields under
// their file names, in declaration order; then, when the form is to say why a field is missing,
// "notice" with that text.
[[nodiscard]] std::string credentials_json_text(
    const Credentials& credentials, const std::optional<std::string>& notice = std::nullopt);

}  // namespace quenby
