// The login commands.
#include "quenby/login_commands.hpp"

#include "quenby/login_flow.hpp"
#include "quenby/password_keyring.hpp"
#include "quenby/server_connection.hpp"
#include "quenby/stored_login.hpp"

namespace quenby {
namespace {

// The keyring is reached anew on every call: a keyring started after the application is
// found, one that stopped is not waited for.
LoginStore current_login_store(PasswordKeyring& keyring) {
  // The path is worked out anew too, and handed over as an expected: a failure to find the
  // configuration folder does not stop here but travels into the store.
  return LoginStore(credentials_file_path(ConfigEnvironment::current()), keyring);
}

}  // namespace

CommandAnswer<void> log_in(std::string host, std::uint16_t port, std::string user,
                           std::string password, std::string cert_path, AppState& app_state,
                           bool store_password) {
  // Declared before the store, which is built on a reference to it, so that it is destroyed after
  // the store.
  SecretServiceKeyring keyring;
  auto store = current_login_store(keyring);
  // The connecting function is passed in as an argument. Of the outcome only an error goes on to
  // the caller; a success value is dropped.
  auto saved = log_in_with(Credentials{std::move(host), port, std::move(user), std::move(password),
                                       std::move(cert_path), store_password},
                           app_state, connect_with_credentials, store);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return {};
}

// Looks only at whether the shared state holds a value; the server is not asked.
CommandAnswer<bool> is_logged_in(AppState& app_state) {
  auto login = app_state.lock();
  if (!login) return std::unexpected(CommandError{"Lock poisoned"});
  return (*login)->has_value();
}

CommandAnswer<std::string> get_stored_credentials() {
  SecretServiceKeyring keyring;
  auto loaded = current_login_store(keyring).load_with_notice();
  if (!loaded) return std::unexpected(CommandError{std::move(loaded.error().text)});
  // A notice is no failure: it goes out beside the record, and without one the JSON has no
  // "notice" key.
  return credentials_json_text(loaded->record, loaded->notice);
}

}  // namespace quenby
