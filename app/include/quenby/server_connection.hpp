// Connecting to the server with a login record: the one way every command reaches the server.
#pragma once

#include <expected>
#include <string>

#include "kel_api/api_client.hpp"
#include "quenby/credentials.hpp"

namespace quenby {

// A connected client, which the caller owns and drops to close the connection, or the
// display text of the connection error. Blocks its thread until connected or refused.
[[nodiscard]] std::expected<kel3_api::ApiClient, std::string> connect_with_credentials(
    const Credentials& credentials);

}  // namespace quenby
