// The argument kinds of the command table and their reader texts.
#include "quenby/command_args.hpp"

#include <fmt/format.h>

#include <limits>

#include "json_texts.hpp"

namespace quenby::args {
namespace {

// A whole number within [0, max], or the reader's text naming what was found.
std::expected<std::uint64_t, std::string> read_unsigned(const nlohmann::json& member,
                                                        std::uint64_t max,
                                                        std::string_view expected) {
  // Comes first because is_number_integer is also true for unsigned values, and get<std::int64_t>
  // could not hold those above the signed maximum.
  if (member.is_number_unsigned()) {
    const auto value = member.get<std::uint64_t>();
    if (value <= max) return value;
    return std::unexpected(json_texts::invalid_value(member, expected));
  }
  if (member.is_number_integer()) {
    const auto value = member.get<std::int64_t>();
    // The sign is tested before the cast: -1 would otherwise turn into the largest 64-bit value.
    if (value >= 0 && static_cast<std::uint64_t>(value) <= max) {
      return static_cast<std::uint64_t>(value);
    }
    return std::unexpected(json_texts::invalid_value(member, expected));
  }
  // Floating point numbers end up here as well, so 7.0 is a type error although it is whole.
  return std::unexpected(json_texts::invalid_type(member, expected));
}

}  // namespace

std::expected<std::string, std::string> Text::read(const nlohmann::json& member) {
  if (!member.is_string()) return std::unexpected(json_texts::invalid_type(member, "a string"));
  return member.get<std::string>();
}

// 65535 is accepted, 65536 and -1 are value errors, and the string "80" is a type error.
std::expected<std::uint16_t, std::string> Port::read(const nlohmann::json& member) {
  const auto value = read_unsigned(member, std::numeric_limits<std::uint16_t>::max(), "u16");
  if (!value) return std::unexpected(value.error());
  // Loses nothing, as the bound passed above already keeps the value within 16 bits.
  return static_cast<std::uint16_t>(*value);
}

// With the full 64-bit range as bound, negative integers are the only integers refused.
std::expected<std::uint64_t, std::string> Index::read(const nlohmann::json& member) {
  return read_unsigned(member, std::numeric_limits<std::uint64_t>::max(), "usize");
}

std::expected<bool, std::string> Flag::read(const nlohmann::json& member) {
  if (!member.is_boolean()) return std::unexpected(json_texts::invalid_type(member, "a boolean"));
  return member.get<bool>();
}

std::expected<std::optional<std::uint64_t>, std::string> OptionalIndex::read(
    const nlohmann::json& member) {
  // Null means no value; anything else must pass the same checks as a required index.
  if (member.is_null()) return std::nullopt;
  return Index::read(member);
}

std::expected<std::optional<double>, std::string> OptionalNumber::read(
    const nlohmann::json& member) {
  if (member.is_null()) return std::nullopt;
  // Integers count as numbers too, so 2 is read as 2.0.
  if (!member.is_number()) return std::unexpected(json_texts::invalid_type(member, "f64"));
  return member.get<double>();
}

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Returns a pointer into the record. It is null for a missing key and for a record that is not an
// object, whereas a key present with a JSON null gives a pointer to that null value.
const nlohmann::json* ArgumentRecord::find(std::string_view key) const {
  if (!record_.is_object()) return nullptr;
  const auto member = record_.find(key);
  return member == record_.end() ? nullptr : &*member;
}

std::string ArgumentRecord::missing_text(std::string_view key) const {
  return fmt::format("command {} missing required key {}", command_, key);
}

}  // namespace quenby::args
