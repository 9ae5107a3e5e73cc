// Splitting a login between the credentials file and the keyring.
#include "quenby/stored_login.hpp"

#include "kel_helper/tracing.hpp"

namespace quenby {
namespace {

// Keeps a login in two places: the record goes to the credentials file, its password preferably to
// the keyring. Loading reads the file first and asks the keyring only for a password the file
// lacks. Saving goes the other way, keyring first, so the file is written once it is settled where
// the password ends up. Both build the keyring key from the same fields, and both return early
// with the error held in file_ if there is one.
constexpr std::string_view trace_target = "quenby::login";

LoginKey key_of(const Credentials& record) {
  return LoginKey{record.host, record.port, record.user};
}

}  // namespace

std::expected<Credentials, ConfigFileError> LoginStore::load() {
  auto loaded = load_with_notice();
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  return std::move(loaded->record);
}

std::expected<LoadedLogin, ConfigFileError> LoginStore::load_with_notice() {
  if (!file_) return std::unexpected(file_.error());
  auto record = load_credentials_file(*file_);
  if (!record) return std::unexpected(std::move(record.error()));
  LoadedLogin loaded{std::move(*record), std::nullopt};
  // A password found in the file wins over the keyring; save leaves one there when no keyring
  // service took it.
  if (!loaded.record.store_password || !loaded.record.password.empty()) return loaded;
  auto saved = keyring_.find(key_of(loaded.record));
  // The outer layer tells whether the lookup worked, the inner one whether an entry exists; with
  // no entry the password stays empty and no notice is set.
  if (saved) {
    if (*saved) loaded.record.password = std::move(**saved);
  } else if (saved.error().failure == KeyringFailure::locked) {
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, trace_target,
                               "the saved password is not filled in: {}", saved.error().text);
    loaded.notice = std::string(kKeyringLockedText);
  } else {
    kel_helper::tracing::event(kel_helper::tracing::Level::info, trace_target,
                               "no keyring for the saved password: {}", saved.error().text);
  }
  return loaded;
}

std::expected<SavedPassword, LoginStoreError> LoginStore::save(const Credentials& entered) {
  if (!file_) return std::unexpected(LoginStoreError{file_.error().text});
  Credentials record = clone_credentials(entered);
  SavedPassword place = SavedPassword::not_saved;
  if (entered.store_password) {
    if (auto saved = keyring_.save(key_of(entered), entered.password); saved) {
      place = SavedPassword::in_keyring;
      record.password.clear();
    } else if (saved.error().failure == KeyringFailure::no_service) {
      kel_helper::tracing::event(kel_helper::tracing::Level::warn, trace_target,
                                 "no keyring service took the password, so it is saved in the "
                                 "credentials file: {}",
                                 saved.error().text);
      place = SavedPassword::in_file;
    } else {
      // The user has a keyring and did not let the password into it: the plain file is no
      // place the user chose either.
      kel_helper::tracing::event(kel_helper::tracing::Level::warn, trace_target,
                                 "the keyring did not take the password, so it is not saved: {}",
                                 saved.error().text);
      return std::unexpected(LoginStoreError{std::string(kKeyringRefusedText)});
    }
  } else {
    record.password.clear();
  }
  // Every path that refuses the password has returned by now, so a refusal leaves the file as it
  // was.
  if (auto stored = store_credentials_file(*file_, record); !stored) {
    return std::unexpected(LoginStoreError{stored.error().text});
  }
  // Comes after the file is stored: a failed write returns before the keyring is touched.
  if (!entered.store_password) {
    // Nothing to remove where no keyring runs.
    (void)keyring_.forget_all();
  }
  return place;
}

}  // namespace quenby
