// Copying the stored login and connecting with it.
#include "quenby/main_view_login.hpp"

#include "quenby/server_connection.hpp"

namespace quenby {

// Copies the stored login while its lock is held, then connects with that copy after the lock is
// released, so a slow connection does not hold up other users of the login state.
WorkflowResult<Credentials> current_credentials(AppState& app_state) {
  auto login = lock_state(app_state, "lock poisoned");
  if (!login) return std::unexpected(std::move(login.error()));
  // Three levels are unwrapped here: the lock result, the guarded state, and the optional login,
  // which is empty when none is stored.
  if (!**login) return std::unexpected(WorkflowError{std::string(kNoCredentialsText)});
  return clone_credentials(***login);
}

WorkflowResult<kel3_api::ApiClient> ensure_logged_in(AppState& app_state) {
  auto credentials = current_credentials(app_state);
  if (!credentials) return std::unexpected(std::move(credentials.error()));
  auto client = connect_with_credentials(*credentials);
  if (!client) return std::unexpected(WorkflowError{std::move(client.error())});
  return std::move(*client);
}

}  // namespace quenby
