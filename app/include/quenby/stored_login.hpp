// The login kept between runs: the credentials file, with a saved password in the keyring.
#pragma once

#include <expected>
#include <filesystem>

#include "quenby/credentials.hpp"
#include "quenby/credentials_file.hpp"
#include "quenby/password_keyring.hpp"

namespace quenby {

// Where a saved password went.
enum class SavedPassword { not_saved, in_keyring, in_file };

class LoginStore {
 public:
  LoginStore(std::expected<std::filesystem::path, ConfigFileError> file, PasswordKeyring& keyring)
      : file_(std::move(file)), keyring_(keyring) {}

  // The stored record; a password saved in the keyring is filled in. Without a keyring the
  // record is what the file holds.
  [[nodiscard]] std::expected<Credentials, ConfigFileError> load();

  // Replaces the stored login by `entered`. The file never holds the password when the
  // keyring took it; when no keyring answers, a password the user asked to save is kept in
  // the file instead. A login stored without its password removes any saved one.
  [[nodiscard]] std::expected<SavedPassword, ConfigFileError> save(const Credentials& entered);

 private:
  std::expected<std::filesystem::path, ConfigFileError> file_;
  PasswordKeyring& keyring_;
};

}  // namespace quenby
