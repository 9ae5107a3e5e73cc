// Where the credentials file lives: the XDG configuration home, or ~/.config without it.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "quenby/credentials_file.hpp"
#include "utf8.hpp"

namespace quenby {
namespace {

// An empty variable counts as unset: XDG_CONFIG_HOME="" gives nullopt, and the path then falls
// back to the home folder. The value is copied because a later change to the environment can
// invalidate getenv's pointer.
std::optional<std::string> environment_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_from_password_database() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system names no limit, hence the fallback size. The strings that
  // `entry` points to live in this buffer, so the folder must be copied out before it goes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry is no error to getpwuid_r: it returns 0 and leaves `found` null, so
  // both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

// The folder path as a quoted string: in double quotes, quotes and backslashes escaped, bytes
// that are not printable ASCII written as \xNN.
std::string quoted_path(std::string_view path) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (const char c : path) {
    // Unsigned, because a negative char would give a wrong index into `digits`. Byte 0xE9 becomes
    // \xe9: 0xE9 >> 4 is 14, 'e', and 0xE9 & 0xF is 9.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += "\\x";
      out += digits[byte >> 4];
      out += digits[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

ConfigEnvironment ConfigEnvironment::current() {
  ConfigEnvironment environment{environment_value("XDG_CONFIG_HOME"), environment_value("HOME")};
  // The password database is asked only when HOME is unset or empty. A relative HOME stays as it
  // is and is turned down in credentials_file_path.
  if (!environment.home) environment.home = home_from_password_database();
  return environment;
}

std::expected<std::filesystem::path, ConfigFileError> credentials_file_path(
    const ConfigEnvironment& environment) {
  std::filesystem::path config_home;
  // The XDG rules ignore a relative configuration home.
  if (environment.xdg_config_home && environment.xdg_config_home->starts_with('/')) {
    config_home = *environment.xdg_config_home;
  } else if (environment.home && environment.home->starts_with('/')) {
    config_home = std::filesystem::path(*environment.home) / ".config";
  } else {
    return std::unexpected(
        ConfigFileError{"Bad configuration directory: could not determine "
                        "home directory path"});
  }
  const auto folder = config_home / application_name;
  // Paths may hold arbitrary bytes, so the folder is checked before use; quoted_path keeps the
  // error text itself plain ASCII.
  if (!utf8::is_valid(folder.native())) {
    return std::unexpected(ConfigFileError{
        "Bad configuration directory: " + quoted_path(folder.native()) + " is not valid Unicode"});
  }
  return folder / (std::string(configuration_name) + "." + std::string(configuration_extension));
}

}  // namespace quenby
