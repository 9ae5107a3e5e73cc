// The credentials file: the last login, kept as TOML in the user's configuration folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quenby/credentials.hpp"

namespace quenby {

// A failure of the credentials file, with the text the user reads. A failure of the file system
// names the file or folder it concerns and the system's reason.
struct ConfigFileError {
  std::string text;
  friend bool operator==(const ConfigFileError&, const ConfigFileError&) = default;
};

inline constexpr std::string_view application_name = "kel_mass_importer";
inline constexpr std::string_view configuration_name = "credentials";
inline constexpr std::string_view configuration_extension = "toml";

// What decides where the per-user configuration folder is (XDG base directories).
struct ConfigEnvironment {
  std::optional<std::string> xdg_config_home;
  std::optional<std::string> home;

  // Read from the process environment, with the password database as the last resort for
  // the home folder.
  [[nodiscard]] static ConfigEnvironment current();
};

// "<config home>/kel_mass_importer/credentials.toml".
[[nodiscard]] std::expected<std::filesystem::path, ConfigFileError> credentials_file_path(
    const ConfigEnvironment& environment);

// Reads the record; a missing file is created with the default record, which is returned.
[[nodiscard]] std::expected<Credentials, ConfigFileError> load_credentials_file(
    const std::filesystem::path& file);

// Replaces the whole file atomically. The file is readable by its owner only, in a folder that
// only its owner may enter.
[[nodiscard]] std::expected<void, ConfigFileError> store_credentials_file(
    const std::filesystem::path& file, const Credentials& record);

// The file's text: the six keys in declaration order.
[[nodiscard]] std::expected<std::string, ConfigFileError> credentials_toml_text(
    const Credentials& record);

// Maps a document onto the record: each of the six keys exactly once with its type, others
// ignored.
[[nodiscard]] std::expected<Credentials, ConfigFileError> parse_credentials_toml(
    std::string_view text);

}  // namespace quenby
