// Where a saved password is kept: the desktop keyring, reached through the Secret Service.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quenby {

// Whether a keyring failed because there is none: only then may a password go elsewhere.
enum class KeyringFailure {
  // The service is there and did not do it: the user cancelled its prompt, it stayed locked.
  refused,
  // No keyring service on the session bus (or no session bus at all).
  no_service,
  // The service holds a password for the login in a keyring that stayed locked: the user
  // cancelled its unlock prompt, or it could show none.
  locked,
};

struct KeyringError {
  std::string text;
  KeyringFailure failure = KeyringFailure::refused;
};

// The login a password belongs to.
struct LoginKey {
  std::string host;
  std::uint16_t port = 0;
  std::string user;
};

class PasswordKeyring {
 public:
  virtual ~PasswordKeyring() = default;

  // Replaces every password saved before: the application remembers one login.
  [[nodiscard]] virtual std::expected<void, KeyringError> save(const LoginKey& key,
                                                               const std::string& password) = 0;
  // None when nothing is saved for exactly this login. A password in a locked keyring is asked
  // for through the keyring's own unlock prompt; when the keyring stays locked, the failure is
  // `locked`.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, KeyringError> find(
      const LoginKey& key) = 0;
  [[nodiscard]] virtual std::expected<void, KeyringError> forget_all() = 0;
};

// The Secret Service of the user's session (GNOME Keyring, KWallet, KeePassXC), through
// libsecret. Every call fails with a `KeyringError` when no such service runs (`no_service`);
// a service that is there but does not do what was asked fails it as `refused`.
class SecretServiceKeyring final : public PasswordKeyring {
 public:
  std::expected<void, KeyringError> save(const LoginKey& key, const std::string& password) override;
  std::expected<std::optional<std::string>, KeyringError> find(const LoginKey& key) override;
  std::expected<void, KeyringError> forget_all() override;
};

}  // namespace quenby
