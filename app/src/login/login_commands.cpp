// The login commands.
#include "quenby/login_commands.hpp"

#include "quenby/login_flow.hpp"
#include "quenby/password_keyring.hpp"
#include "quenby/stored_login.hpp"

namespace quenby {
namespace {

// The keyring is reached anew on every call: a keyring started after the application is
// found, one that stopped is not waited for.
LoginStore current_login_store(PasswordKeyring& keyring) {
  return LoginStore(credentials_file_path(ConfigEnvironment::current()), keyring);
}

}  // namespace

CommandAnswer<nlohmann::json> log_in(std::string, std::uint16_t, std::string, std::string,
                                     std::string, AppState&, bool) {
  return std::unexpected(not_available_yet("log_in"));
}

CommandAnswer<bool> is_logged_in(AppState& app_state) {
  auto login = app_state.lock();
  if (!login) return std::unexpected(CommandError{"Lock poisoned"});
  return (*login)->has_value();
}

CommandAnswer<std::string> get_stored_credentials() {
  SecretServiceKeyring keyring;
  auto record = current_login_store(keyring).load();
  if (!record) return std::unexpected(CommandError{std::move(record.error().text)});
  return credentials_json_text(*record);
}

CommandAnswer<Credentials> current_credentials(AppState& app_state) {
  auto login = app_state.lock();
  if (!login) return std::unexpected(CommandError{"lock poisoned"});
  if (!(*login)->has_value()) return std::unexpected(CommandError{"No credentials available"});
  return clone_credentials(***login);
}

}  // namespace quenby
