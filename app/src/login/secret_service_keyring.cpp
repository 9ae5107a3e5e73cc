// The keyring through libsecret's simple password interface. The calls block the command's
// worker thread, never the window's.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "quenby/password_keyring.hpp"

namespace quenby {
namespace {

const SecretSchema* login_schema() {
  static const SecretSchema schema = {"org.kel.quenby.Login",
                                      SECRET_SCHEMA_NONE,
                                      {
                                          {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {"port", SECRET_SCHEMA_ATTRIBUTE_INTEGER},
                                          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                      },
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// libsecret wipes the memory of a password it hands out when it is freed.
struct PasswordFree {
  void operator()(gchar* password) const { secret_password_free(password); }
};
using PasswordPtr = std::unique_ptr<gchar, PasswordFree>;

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;

// The attribute values are borrowed from `key` and `port_text`, which outlive the table.
AttributesPtr attributes_of(const LoginKey& key, const std::string& port_text) {
  AttributesPtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("host"), const_cast<char*>(key.host.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("port"), const_cast<char*>(port_text.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("user"), const_cast<char*>(key.user.c_str()));
  return table;
}

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

// Whether the Secret Service's name has an owner on the session bus. Asked after a call failed:
// that call would have started a service the bus can start, so a name without an owner now
// means there is no keyring here, whatever libsecret's error says.
bool secret_service_running() {
  std::unique_ptr<GDBusConnection, ObjectUnref> bus(
      g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  constexpr int kTimeoutMs = 5000;
  std::unique_ptr<GVariant, VariantUnref> reply(g_dbus_connection_call_sync(
      bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
      "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, nullptr));
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply.get(), "(b)", &owned);
  return owned != FALSE;
}

KeyringError keyring_error(GError* raw) {
  ErrorPtr error(raw);
  return KeyringError{
      error ? error->message : "the keyring did not answer",
      secret_service_running() ? KeyringFailure::refused : KeyringFailure::no_service};
}

}  // namespace

std::expected<void, KeyringError> SecretServiceKeyring::save(const LoginKey& key,
                                                             const std::string& password) {
  if (auto cleared = forget_all(); !cleared) return cleared;
  const std::string port_text = std::to_string(key.port);
  const auto attributes = attributes_of(key, port_text);
  const std::string label = "Kel Quenby login " + key.user + "@" + key.host + ":" + port_text;
  GError* error = nullptr;
  // Without a default collection the service first asks the user for a new keyring's
  // password; a cancelled prompt fails the call.
  if (!secret_password_storev_sync(login_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                   label.c_str(), password.c_str(), nullptr, &error)) {
    return std::unexpected(keyring_error(error));
  }
  return {};
}

std::expected<std::optional<std::string>, KeyringError> SecretServiceKeyring::find(
    const LoginKey& key) {
  const std::string port_text = std::to_string(key.port);
  const auto attributes = attributes_of(key, port_text);
  GError* error = nullptr;
  PasswordPtr password(
      secret_password_lookupv_sync(login_schema(), attributes.get(), nullptr, &error));
  if (error != nullptr) return std::unexpected(keyring_error(error));
  if (!password) return std::optional<std::string>{};
  return std::optional<std::string>(password.get());
}

std::expected<void, KeyringError> SecretServiceKeyring::forget_all() {
  AttributesPtr none(g_hash_table_new(g_str_hash, g_str_equal));
  GError* error = nullptr;
  // Matches every item of the schema; answers false also when there was nothing to remove.
  (void)secret_password_clearv_sync(login_schema(), none.get(), nullptr, &error);
  if (error != nullptr) return std::unexpected(keyring_error(error));
  return {};
}

}  // namespace quenby
