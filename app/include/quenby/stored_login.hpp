// The login kept between runs: the credentials file, with a saved password in the keyring.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quenby/credentials.hpp"
#include "quenby/credentials_file.hpp"
#include "quenby/password_keyring.hpp"

namespace quenby {

// Where a saved password went.
enum class SavedPassword { not_saved, in_keyring, in_file };

// Why a login was not stored, with the text the user reads.
struct LoginStoreError {
  std::string text;
  friend bool operator==(const LoginStoreError&, const LoginStoreError&) = default;
};

inline constexpr std::string_view kKeyringRefusedText =
    "The password was not saved: the keyring did not take it (its window was cancelled, or it "
    "is locked). Connect again to retry, or untick \"Save Password\" to log in without saving "
    "it.";

inline constexpr std::string_view kKeyringLockedText =
    "The saved password is in a keyring that stayed locked: type the password to log in, or "
    "unlock the keyring and start the application again.";

// The stored login as the login form shows it.
struct LoadedLogin {
  Credentials record;
  // Why the record lacks a password it was saved with, for the status line.
  std::optional<std::string> notice;
};

class LoginStore {
 public:
  LoginStore(std::expected<std::filesystem::path, ConfigFileError> file, PasswordKeyring& keyring)
      : file_(std::move(file)), keyring_(keyring) {}

  // The stored record; a password saved in the keyring is filled in. Without a keyring the
  // record is what the file holds.
  [[nodiscard]] std::expected<Credentials, ConfigFileError> load();
  // The same, and when the password is in a keyring that stayed locked (the keyring asked to be
  // unlocked, and was not), `kKeyringLockedText`.
  [[nodiscard]] std::expected<LoadedLogin, ConfigFileError> load_with_notice();

  // Replaces the stored login by `entered`. The file never holds the password when the
  // keyring took it; where no keyring service runs, a password the user asked to save is kept
  // in the file instead. A keyring that is there but does not take it (the user cancelled its
  // prompt) saves it nowhere: `kKeyringRefusedText`, and the stored login stays as it was. A
  // login stored without its password removes any saved one.
  [[nodiscard]] std::expected<SavedPassword, LoginStoreError> save(const Credentials& entered);

 private:
  std::expected<std::filesystem::path, ConfigFileError> file_;
  PasswordKeyring& keyring_;
};

}  // namespace quenby
