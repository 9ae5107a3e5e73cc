// The login commands.
#include "quenby/login_commands.hpp"

namespace quenby {

CommandAnswer<void> log_in(std::string, std::uint16_t, std::string, std::string, std::string,
                           AppState&, bool) {
  return std::unexpected(not_available_yet("log_in"));
}

CommandAnswer<bool> is_logged_in(AppState& app_state) {
  auto login = app_state.lock();
  if (!login) return std::unexpected(CommandError{"Lock poisoned"});
  return (*login)->has_value();
}

CommandAnswer<std::string> get_stored_credentials() {
  return std::unexpected(not_available_yet("get_stored_credentials"));
}

}  // namespace quenby
