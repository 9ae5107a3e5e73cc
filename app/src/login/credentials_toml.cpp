// The credentials file's TOML text: written by hand so the keys keep their declared order,
// read with toml++.
#include <fmt/format.h>
#include <toml++/toml.h>

#include "quenby/credentials_file.hpp"
#include "utf8.hpp"

namespace quenby {
namespace {

// One error stands for a syntax error, a missing key, a wrong type and a port out of range, so a
// caller cannot tell them apart.
const ConfigFileError bad_toml{"Bad TOML data"};

// A TOML basic string.
std::string basic_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{:04X}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// value_exact converts nothing, so a port written as "22" or 22.0 is refused. T must be one of
// TOML's own types, hence int64_t for the port.
template <typename T>
std::expected<T, ConfigFileError> member(const toml::table& table, std::string_view key) {
  const toml::node* node = table.get(key);
  if (node == nullptr) return std::unexpected(bad_toml);
  const auto value = node->value_exact<T>();
  if (!value) return std::unexpected(bad_toml);
  return *value;
}

}  // namespace

std::expected<std::string, ConfigFileError> credentials_toml_text(const Credentials& record) {
  for (const std::string* text :
       {&record.host, &record.user, &record.password, &record.cert_path}) {
    // TOML documents are UTF-8; a text that is not has no TOML form.
    if (!utf8::is_valid(*text)) {
      return std::unexpected(ConfigFileError{"Failed to serialize configuration data into TOML"});
    }
  }
  // parse_credentials_toml requires each of these keys, so a key renamed or dropped here must
  // change there too, or the file just written cannot be read back. fmt prints the bool as true or
  // false, which is TOML's spelling.
  return fmt::format(
      "host = {}\nport = {}\nuser = {}\npassword = {}\ncert_path = {}\nstore_password = {}\n",
      basic_string(record.host), record.port, basic_string(record.user),
      basic_string(record.password), basic_string(record.cert_path), record.store_password);
}

// Keys other than those read below are ignored; a missing one fails the whole parse, as no
// defaults are filled in.
std::expected<Credentials, ConfigFileError> parse_credentials_toml(std::string_view text) {
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::unexpected(bad_toml);
  }
  auto host = member<std::string>(table, "host");
  auto port = member<std::int64_t>(table, "port");
  auto user = member<std::string>(table, "user");
  auto password = member<std::string>(table, "password");
  auto cert_path = member<std::string>(table, "cert_path");
  auto store_password = member<bool>(table, "store_password");
  if (!host || !port || !user || !password || !cert_path || !store_password) {
    return std::unexpected(bad_toml);
  }
  // Tested while still 64 bits wide: after the cast, 65536 would have become port 0. Port 0 itself
  // is accepted.
  if (*port < 0 || *port > 65535) return std::unexpected(bad_toml);
  return Credentials{std::move(*host),      static_cast<std::uint16_t>(*port),
                     std::move(*user),      std::move(*password),
                     std::move(*cert_path), *store_password};
}

}  // namespace quenby
