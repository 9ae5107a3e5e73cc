// The order of effects of a login: connect without holding a lock, then under the lock of
// `AppState` either forget the held login (the connection failed) or store the entered one
// and, only when that worked, hold it.
#pragma once

#include <concepts>
#include <expected>
#include <string>
#include <utility>

#include "quenby/command.hpp"
#include "quenby/credentials.hpp"
#include "quenby/states.hpp"
#include "quenby/stored_login.hpp"

namespace quenby {

// `connect` takes the entered record and gives a connected client or the connection error's
// display text. The client is dropped, closing its connection, after the lock is released.
template <typename Connect>
requires std::invocable<Connect&, const Credentials&>
[[nodiscard]] CommandAnswer<SavedPassword> log_in_with(Credentials entered, AppState& app_state,
                                                       Connect&& connect, LoginStore& store) {
  auto client = connect(std::as_const(entered));
  auto login = app_state.lock();
  if (!login) return std::unexpected(CommandError{"no lock on mutex"});
  if (!client) {
    **login = std::nullopt;
    return std::unexpected(CommandError{std::string(client.error())});
  }
  auto saved = store.save(entered);
  if (!saved) return std::unexpected(CommandError{std::move(saved.error().text)});
  **login = std::move(entered);
  return *saved;
}

}  // namespace quenby
