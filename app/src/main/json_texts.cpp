// Wording of the JSON reader's type and value errors.
#include "json_texts.hpp"

#include <fmt/format.h>

namespace quenby::json_texts {
namespace {

// A string quoted and escaped the way the reader's messages show it.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

// Shortest round-trip form that always reads as a float: "2.0", "1.5", "1e20".
std::string float_text(double value) {
  // fmt writes 1e20 as "1e+20" and 1e-7 as "1e-07"; the plus sign and the padding zeros are taken
  // off below.
  std::string text = fmt::format("{}", value);
  const auto exponent = text.find('e');
  if (exponent != std::string::npos) {
    std::string mantissa = text.substr(0, exponent);
    std::string power = text.substr(exponent + 1);
    std::string sign;
    if (!power.empty() && (power[0] == '+' || power[0] == '-')) {
      if (power[0] == '-') sign = "-";
      power.erase(0, 1);
    }
    // Strips leading zeros but keeps the last digit: "07" becomes "7", and "00" would become "0"
    // rather than nothing.
    power.erase(0, std::min(power.find_first_not_of('0'), power.size() - 1));
    return mantissa + "e" + sign + power;
  }
  // A whole number such as "2" has none of these characters and gets ".0"; the letters n and a
  // keep "inf" and "nan" as they are.
  if (text.find_first_of(".na") == std::string::npos) {
    text += ".0";
  }
  return text;
}

}  // namespace

// Scalars are shown with their value, while arrays and objects are named by kind only, so their
// contents do not enter the message.
std::string describe(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Type::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Type::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Type::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Type::string:
      return "string " + debug_quoted(value.get_ref<const std::string&>());
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    case Type::binary:
      return "byte array";
    case Type::discarded:
      break;
  }
  return "unknown value";
}

// For a value of the wrong kind, for example "invalid type: null, expected a string".
std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe(value), expected);
}

// For a value of the right kind that is out of bounds or shape, for example "invalid value:
// integer `65536`, expected u16".
std::string invalid_value(const nlohmann::json& value, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe(value), expected);
}

}  // namespace quenby::json_texts
