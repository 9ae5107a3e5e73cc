// Bodies of the login commands.
#pragma once

#include <cstdint>
#include <string>

#include "quenby/command.hpp"
#include "quenby/credentials.hpp"
#include "quenby/states.hpp"

namespace quenby {

// Answers nothing on success. A password to save that no keyring took is kept in the
// credentials file, and the log says so.
[[nodiscard]] CommandAnswer<void> log_in(std::string host, std::uint16_t port, std::string user,
                                         std::string password, std::string cert_path,
                                         AppState& app_state, bool store_password);

[[nodiscard]] CommandAnswer<bool> is_logged_in(AppState& app_state);

// The stored login as compact JSON text.
[[nodiscard]] CommandAnswer<std::string> get_stored_credentials();

}  // namespace quenby
