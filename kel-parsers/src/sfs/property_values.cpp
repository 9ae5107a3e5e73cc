// One record of an SFS property value list.
#include "kel_parsers/sfs/property_values.hpp"

#include <string>

#include "kel_parsers/lib/float_tokens.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "kel_parsers/sfs/geometry_grammar.hpp"

namespace kel_parsers::sfs {
namespace {

using kel_geometry::PropertyValue;

// A number token, or a missing value (nothing consumed) where none can be read.
template <typename T, typename Parse>
std::expected<TokenParsed<std::optional<T>>, RecordStopKind> optional_number(std::string_view text,
                                                                             Parse parse) {
  // Keeps three outcomes apart: a number, a number that may go on in the next window, and no
  // number at all. The last leaves the text untouched, so the caller's separator check decides:
  // for ";" the value is missing, while "abc;" stops at "a" as an unreadable field.
  auto number = parse(text);
  if (number) return TokenParsed<std::optional<T>>{number->rest, number->value};
  if (number.error().kind == TokenStopKind::incomplete) {
    return std::unexpected(RecordStopKind::incomplete);
  }
  return TokenParsed<std::optional<T>>{text, std::nullopt};
}

std::expected<TokenParsed<PropertyValue>, RecordStopKind> value_of(std::string_view text,
                                                                   SfsPropertyType code) {
  // Turns a parsed number, present or missing, into a property value through the given maker and
  // passes a stop on unchanged.
  const auto wrap = [](auto parsed, auto make) {
    using Result = std::expected<TokenParsed<PropertyValue>, RecordStopKind>;
    if (!parsed) return Result(std::unexpected(parsed.error()));
    return Result(TokenParsed<PropertyValue>{parsed->rest, make(std::move(parsed->value))});
  };
  switch (code) {
    case SfsPropertyType::Float64:
      return wrap(optional_number<double>(text, parse_float64),
                  kel_geometry::property_value_float64);
    case SfsPropertyType::Float32:
      return wrap(optional_number<float>(text, parse_float32),
                  kel_geometry::property_value_float32);
    case SfsPropertyType::Int:
      return wrap(optional_number<std::int64_t>(text, parse_signed_int),
                  kel_geometry::property_value_int);
    case SfsPropertyType::Bool: {
      // Takes the whole run of 0 and 1 digits, and just the text "1" is true. An empty run gives
      // false, not a missing value.
      std::size_t n = 0;
      while (n < text.size() && (text[n] == '0' || text[n] == '1')) ++n;
      // The run touches the end of the text, so further digits may follow in the next window.
      if (n == text.size()) return std::unexpected(RecordStopKind::incomplete);
      return TokenParsed<PropertyValue>{
          text.substr(n), kel_geometry::property_value_bool(text.substr(0, n) == "1")};
    }
    case SfsPropertyType::String: {
      // The first semicolon or closing parenthesis ends the string, as there is no quoting or
      // escaping. An empty field becomes an empty string, not a missing value.
      const std::size_t end = text.find_first_of(";)");
      if (end == std::string_view::npos) return std::unexpected(RecordStopKind::incomplete);
      const std::string_view field = text.substr(0, end);
      if (!is_valid_utf8(field)) return std::unexpected(RecordStopKind::unreadable_field);
      return TokenParsed<PropertyValue>{
          text.substr(end),
          kel_geometry::property_value_string(std::string(trim_unicode_whitespace(field)))};
    }
  }
  return std::unexpected(RecordStopKind::unreadable_field);
}

}  // namespace

// Reads one value per code, each followed by a separator. With two codes, "1;2;3;4)" gives the
// values 1 and 2 and the rest "3;4)"; the next call reads 3 and 4 and reports the list closed.
std::expected<TokenParsed<PropertyRecord>, RecordStop> parse_property_values(
    std::string_view text, std::span<const SfsPropertyType> codes) {
  PropertyRecord record;
  record.values.reserve(codes.size());
  std::string_view rest = text;
  for (std::size_t k = 0; k < codes.size(); ++k) {
    // Remembered before blanks and value are consumed, so that a stop can point at the start of
    // the field it concerns.
    const std::string_view field = rest;
    const auto stop = [&](RecordStopKind kind) {
      return std::unexpected(RecordStop{kind, k, field});
    };
    rest = skip_blank_text(rest);
    if (rest.empty()) return stop(RecordStopKind::incomplete);
    auto value = value_of(rest, codes[k]);
    if (!value) return stop(value.error());
    rest = skip_blank_text(value->rest);
    // A value at the very end of the text does not count yet, because its separator is still to
    // come.
    if (rest.empty()) return stop(RecordStopKind::incomplete);
    const char separator = rest.front();
    if (separator != ';' && separator != ')') return stop(RecordStopKind::unreadable_field);
    // A parenthesis may follow just the last value of a record. With three codes, "1;2)" stops
    // here at field 1.
    if (separator == ')' && k + 1 < codes.size()) return stop(RecordStopKind::closed_early);
    rest.remove_prefix(1);
    record.values.push_back(std::move(value->value));
    // Overwritten for each field, so the separator behind the last one decides.
    record.closes_list = separator == ')';
  }
  return TokenParsed<PropertyRecord>{rest, std::move(record)};
}

// An empty result marks a type that the value list cannot hold; PropertyRun::advance turns it into
// an error.
std::optional<SfsPropertyType> value_code(kel_geometry::PropertyType type) {
  switch (type) {
    case kel_geometry::PropertyType::Int:
      return SfsPropertyType::Int;
    case kel_geometry::PropertyType::Float64:
      return SfsPropertyType::Float64;
    case kel_geometry::PropertyType::Float32:
      return SfsPropertyType::Float32;
    case kel_geometry::PropertyType::Bool:
      return SfsPropertyType::Bool;
    case kel_geometry::PropertyType::String:
      return SfsPropertyType::String;
    default:
      return std::nullopt;
  }
}

// Maps in two steps, through the native property type, so that undeclared properties get their
// type from the same geometry_value_type as declared ones.
kel_geometry::PropertyType stored_value_type(SfsPropertyType type) {
  return geometry_value_type(native_property_type(type));
}

}  // namespace kel_parsers::sfs
