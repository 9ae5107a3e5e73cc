// The keyring through libsecret: its simple password interface to save and forget, its search
// to find a password, also in a locked keyring, which it asks the service to unlock. The calls
// block the command's worker thread, never the window's.
#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <string_view>

#include "quenby/password_keyring.hpp"

namespace quenby {
namespace {

constexpr const char* kSchemaName = "org.kel.quenby.Login";

const SecretSchema* login_schema() {
  static const SecretSchema schema = {kSchemaName,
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

// The same attributes, searched without the schema's name: GNOME Keyring cannot match the name
// of an item in a keyring it loaded locked (at a new session's start), so a search by name finds
// nothing there and never asks to unlock it. Items found this way are taken only once they are
// unlocked and their schema's name is ours.
const SecretSchema* login_attributes() {
  static const SecretSchema schema = [] {
    SecretSchema copy = *login_schema();
    copy.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    return copy;
  }();
  return &schema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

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
struct GFree {
  void operator()(gchar* text) const { g_free(text); }
};
// libsecret wipes a secret's memory when its last reference goes.
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemsFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemsPtr = std::unique_ptr<GList, ItemsFree>;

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

// What one search for the login's item found: its password, and the items a locked keyring holds.
struct LoginSearch {
  std::optional<std::string> password;
  ItemsPtr locked;
};

// The secrets of unlocked items are read with the search; locked ones are only listed.
std::expected<LoginSearch, KeyringError> search_login(SecretService* service,
                                                      GHashTable* attributes) {
  GError* error = nullptr;
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS);
  ItemsPtr items(
      secret_service_search_sync(service, login_attributes(), attributes, flags, nullptr, &error));
  if (error != nullptr) return std::unexpected(keyring_error(error));
  LoginSearch found;
  for (GList* entry = items.get(); entry != nullptr; entry = entry->next) {
    auto* item = static_cast<SecretItem*>(entry->data);
    if (secret_item_get_locked(item)) {
      found.locked.reset(g_list_prepend(found.locked.release(), g_object_ref(item)));
      continue;
    }
    std::unique_ptr<gchar, GFree> schema(secret_item_get_schema_name(item));
    if (!schema || std::string_view(schema.get()) != kSchemaName) continue;
    std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
    if (!value) continue;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    found.password = std::string(bytes, length);
    return found;
  }
  return found;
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
  std::unique_ptr<SecretService, ObjectUnref> service(
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error));
  if (!service) return std::unexpected(keyring_error(error));
  auto found = search_login(service.get(), attributes.get());
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->password || !found->locked) return std::move(found->password);

  // Locked items are unlocked through the service's own prompt. The items found before keep
  // what the service told of them while they were locked (no schema's name, no secret) and learn
  // of the unlock only later, from the bus: their secrets are read by a search made anew.
  (void)secret_service_unlock_sync(service.get(), found->locked.get(), nullptr, nullptr, &error);
  if (error != nullptr) return std::unexpected(keyring_error(error));
  found = search_login(service.get(), attributes.get());
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->password || !found->locked) return std::move(found->password);
  return std::unexpected(
      KeyringError{"the keyring that holds the saved password is locked", KeyringFailure::locked});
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
