// A keyring in memory for tests of what is stored where; it can also play a missing service,
// or a service whose prompt the user cancels when a password is saved.
#pragma once

#include <map>
#include <tuple>

#include "quenby/password_keyring.hpp"

namespace quenby::testing {

class MemoryKeyring final : public PasswordKeyring {
 public:
  bool service_running = true;
  bool prompt_cancelled = false;
  std::map<std::tuple<std::string, std::uint16_t, std::string>, std::string> passwords;

  std::expected<void, KeyringError> save(const LoginKey& key,
                                         const std::string& password) override {
    if (!service_running) return std::unexpected(no_service());
    passwords.clear();
    if (prompt_cancelled) return std::unexpected(KeyringError{"prompt dismissed"});
    passwords[{key.host, key.port, key.user}] = password;
    return {};
  }
  std::expected<std::optional<std::string>, KeyringError> find(const LoginKey& key) override {
    if (!service_running) return std::unexpected(no_service());
    const auto found = passwords.find({key.host, key.port, key.user});
    if (found == passwords.end()) return std::optional<std::string>{};
    return found->second;
  }
  std::expected<void, KeyringError> forget_all() override {
    if (!service_running) return std::unexpected(no_service());
    passwords.clear();
    return {};
  }

 private:
  static KeyringError no_service() {
    return KeyringError{"no service", KeyringFailure::no_service};
  }
};

}  // namespace quenby::testing
