// Bodies of the login commands.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "quenby/command.hpp"
#include "quenby/credentials.hpp"
#include "quenby/states.hpp"

namespace quenby {

// Null, or a notice for the status line when a password the user asked to save had to go
// into the credentials file because no keyring service answered.
[[nodiscard]] CommandAnswer<nlohmann::json> log_in(std::string host, std::uint16_t port,
                                                   std::string user, std::string password,
                                                   std::string cert_path, AppState& app_state,
                                                   bool store_password);

[[nodiscard]] CommandAnswer<bool> is_logged_in(AppState& app_state);

// The stored login as compact JSON text.
[[nodiscard]] CommandAnswer<std::string> get_stored_credentials();

inline constexpr std::string_view password_in_file_notice =
    "no keyring service is running, so the password was saved in the credentials file";

}  // namespace quenby
