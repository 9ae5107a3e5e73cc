// A Secret Service of the test's own: a private D-Bus session bus and a GNOME Keyring daemon
// with an unlocked login keyring, both under a temporary home that is removed afterwards.
// While it lives, the process's DBUS_SESSION_BUS_ADDRESS points at the private bus, so the
// real user's session and keyring are never reached.
//
// GLib keeps one session bus connection per process, so a process uses one private keyring
// for all its tests: `for_this_process` starts it at the first call and stops it at exit.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kel_testing/temporary_directory.hpp"

namespace quenby::testing {

// The password of the login keyring that `Collections::unlocked_login` creates, which unlocks it
// again once it was kept locked.
inline constexpr std::string_view kLoginKeyringPassword = "test";

class PrivateKeyring {
 public:
  // With the login keyring unlocked, as after a desktop login; without it the service has no
  // default collection, and saving a password makes it prompt for a new keyring's password.
  enum class Collections { unlocked_login, none };

  [[nodiscard]] static std::expected<PrivateKeyring, std::string> start(
      Collections collections = Collections::unlocked_login);
  [[nodiscard]] static std::expected<PrivateKeyring*, std::string> for_this_process();

  PrivateKeyring(PrivateKeyring&& other) noexcept;
  PrivateKeyring& operator=(PrivateKeyring&&) = delete;
  PrivateKeyring(const PrivateKeyring&) = delete;
  PrivateKeyring& operator=(const PrivateKeyring&) = delete;
  ~PrivateKeyring();

  const std::string& bus_address() const { return bus_address_; }

  // What a restarted daemon finds of the keyrings saved before.
  enum class Keyrings {
    fresh,  // none
    kept,   // every one, locked, as a new desktop session that did not unlock them finds them
  };

  // Ends the keyring daemon and starts a new one on the same bus, with `collections` and the
  // saved keyrings as `keyrings` says; returns once the new daemon answers. The process keeps
  // its bus, and a prompter its name there.
  [[nodiscard]] std::expected<void, std::string> restart(Collections collections,
                                                         Keyrings keyrings = Keyrings::fresh);

 private:
  explicit PrivateKeyring(kel_testing::TemporaryDirectory home) : home_(std::move(home)) {}
  [[nodiscard]] std::expected<void, std::string> start_daemon(Collections collections);
  void stop() noexcept;

  std::optional<kel_testing::TemporaryDirectory> home_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
  std::string bus_address_;
  std::optional<std::string> previous_address_;
  bool environment_set_ = false;
};

// Points the process at a bus address where nothing listens: libsecret then finds no keyring,
// at once. Restores the previous address when it ends. Only for a process that has not yet
// reached a session bus.
class NoKeyring {
 public:
  NoKeyring();
  NoKeyring(const NoKeyring&) = delete;
  NoKeyring& operator=(const NoKeyring&) = delete;
  ~NoKeyring();

 private:
  std::optional<std::string> previous_address_;
};

}  // namespace quenby::testing
