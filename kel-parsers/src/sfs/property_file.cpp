// The side file's name and its header lines.
#include "kel_parsers/sfs/property_file.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "kel_parsers/lib/side_file_path.hpp"
#include "kel_parsers/sfs/geometry_grammar.hpp"

namespace kel_parsers::sfs {
namespace {

using kel_geometry::ErrorReport;

// Finds the side file that belongs to a geometry file and turns its two header lines into named,
// typed properties. The side file's name is derived from the geometry file's name and resolved
// before it is opened, and its absence is a normal result. Each header line is split into tokens,
// a shared table of type names shows which line holds the types, and names and types are then
// paired by position.
struct TypeName {
  std::string_view text;
  SfsPropertyType type;
};

// Spelling must match exactly, including case and inner blanks; "float" and "float 8 bytes" mean
// the same type.
constexpr std::array<TypeName, 6> kTypeNames = {{
    {"float", SfsPropertyType::Float64},
    {"float 8 bytes", SfsPropertyType::Float64},
    {"float 4 bytes", SfsPropertyType::Float32},
    {"int", SfsPropertyType::Int},
    {"bool", SfsPropertyType::Bool},
    {"string", SfsPropertyType::String},
}};

// The blank belongs to a token, which keeps "float 8 bytes" in one piece. Blanks before a ";"
// therefore stay in the token too, and "int " is not the type name "int".
bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ' ';
}

// Digits with an optional leading "+" that fit an unsigned 64-bit integer.
bool is_unsigned_number(std::string_view text) {
  // std::from_chars does not accept a leading "+", so it is removed first.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects "12a", where only "12" was read; a number too large for 64 bits comes
  // back as an error.
  return error == std::errc{} && end == text.data() + text.size();
}

// True for an empty list, but the line parser does not return one.
bool all_type_names(const std::vector<std::string_view>& tokens) {
  return std::ranges::all_of(tokens, is_property_type_name);
}

}  // namespace

// A number after the last underscore stays at the end of the name: "mesh_3.SFSP" gives
// "mesh_property_3.SFSP". Without such a number the suffix goes before the extension, so
// "mesh.SFSP" gives "mesh_property.SFSP" and "mesh_a.SFSP" gives "mesh_a_property.SFSP".
std::expected<std::string, ErrorReport> property_file_name(std::string_view geometry_file_name) {
  const std::size_t dot = geometry_file_name.rfind('.');
  if (dot == std::string_view::npos) {
    return std::unexpected(ErrorReport::message(std::string(kNoExtension)));
  }
  const std::string_view extension = geometry_file_name.substr(dot);
  const std::size_t underscore = geometry_file_name.rfind('_');
  // An underscore behind the dot is no candidate; the length computed below would wrap around for
  // it.
  if (underscore != std::string_view::npos && underscore < dot) {
    const std::string_view number = geometry_file_name.substr(underscore + 1, dot - underscore - 1);
    if (is_unsigned_number(number)) {
      // The number is copied as written, so leading zeros or a "+" survive in the name.
      return std::string(geometry_file_name.substr(0, underscore)) + "_property_" +
             std::string(number) + std::string(extension);
    }
  }
  return std::string(geometry_file_name.substr(0, dot)) + "_property" + std::string(extension);
}

// Three outcomes are possible: an error, an empty optional when there is no such file, or the
// opened file.
std::expected<std::optional<BufferedFile>, ErrorReport> open_property_file(
    const std::filesystem::path& folder, std::string_view geometry_file_name) {
  auto name = property_file_name(geometry_file_name);
  if (!name) return std::unexpected(std::move(name.error()));
  auto relative = resolve_side_file(*name);
  if (!relative) return std::unexpected(std::move(relative.error()));
  auto file = open_optional_file_in_folder(folder, *relative);
  if (!file) return std::unexpected(std::move(file.error()));
  if (!*file) return std::nullopt;
  return BufferedFile(std::move(**file), folder / *relative);
}

// A token counts only with its terminator, which is ";" or a line end. "a;b;c\n" gives three
// tokens, while "a;b" gives only "a" and leaves "b" in the rest. The tokens are views into the
// line, so the line must outlive them.
std::expected<HeaderLineTokens, std::monostate> parse_property_header_line(std::string_view line) {
  HeaderLineTokens result{{}, line};
  while (true) {
    std::string_view at = skip_blank_text(result.rest);
    std::size_t length = 0;
    while (length < at.size() && is_token_char(at[length])) ++length;
    // An empty field, as between the two separators of "a;;b", ends the list there.
    if (length == 0) break;
    std::string_view after = at.substr(length);
    if (after.starts_with(';') || after.starts_with('\n')) {
      // A line end is consumed like a ";" and the loop goes on, so the caller has to pass a single
      // line.
      after.remove_prefix(1);
    } else if (after.starts_with("\r\n")) {
      after.remove_prefix(2);
    } else {
      break;
    }
    result.tokens.push_back(at.substr(0, length));
    result.rest = after;
  }
  if (result.tokens.empty()) return std::unexpected(std::monostate{});
  return result;
}

bool is_property_type_name(std::string_view text) {
  return std::ranges::any_of(kTypeNames, [&](const TypeName& name) { return name.text == text; });
}

// The result keeps the order of the input, which the pairing with names relies on; one unknown
// name fails the whole list.
std::expected<std::vector<SfsPropertyType>, ErrorReport> parse_property_types(
    const std::vector<std::string_view>& types) {
  std::vector<SfsPropertyType> parsed;
  parsed.reserve(types.size());
  for (const std::string_view text : types) {
    const auto found = std::ranges::find(kTypeNames, text, &TypeName::text);
    if (found == kTypeNames.end()) {
      return std::unexpected(ErrorReport::message(std::string(kUnknownPropertyType)));
    }
    parsed.push_back(found->type);
  }
  return parsed;
}

PropertyType native_property_type(SfsPropertyType type) {
  switch (type) {
    case SfsPropertyType::Float64:
      return PropertyType::Float64;
    case SfsPropertyType::Float32:
      return PropertyType::Float32;
    case SfsPropertyType::Int:
      return PropertyType::Int64;
    case SfsPropertyType::Bool:
      return PropertyType::Bool;
    case SfsPropertyType::String:
      return PropertyType::String;
  }
  // Reached only by a value outside the listed enumerators.
  return PropertyType::Float64;
}

// Differs from the native type in one case only: Float64 is given as Float32.
PropertyType compatibility_kind(SfsPropertyType type) {
  if (type == SfsPropertyType::Float64) return PropertyType::Float32;
  return native_property_type(type);
}

std::expected<std::vector<SideFileProperty>, ErrorReport> side_file_properties(
    std::string_view first_line, std::string_view second_line) {
  const auto first = parse_property_header_line(first_line);
  const auto second = parse_property_header_line(second_line);
  if (!first || !second) {
    return std::unexpected(ErrorReport::message(std::string(kInvalidPropertyFile)));
  }
  // Files exist with the names first and with the types first; only a line of nothing but type
  // names, beside one that is not, is taken for the types line. Two such lines would pair names
  // and types by a guess.
  const bool first_all_types = all_type_names(first->tokens);
  const bool second_all_types = all_type_names(second->tokens);
  if (first_all_types && second_all_types) {
    return std::unexpected(ErrorReport::message(std::string(kAmbiguousHeader)));
  }
  // If neither line consists of type names alone, the first is taken for the names, and parsing
  // the second as types then reports the unknown type.
  const bool types_first = first_all_types;
  const auto& names = types_first ? second->tokens : first->tokens;
  const auto& type_texts = types_first ? first->tokens : second->tokens;
  // The loop below indexes both lists with the same k, so their lengths must agree.
  if (names.size() != type_texts.size()) {
    return std::unexpected(ErrorReport::message(std::string(kNamesAndTypesDiffer)));
  }
  auto types = parse_property_types(type_texts);
  if (!types) return std::unexpected(std::move(types.error()));
  std::vector<SideFileProperty> properties;
  properties.reserve(names.size());
  for (std::size_t k = 0; k < names.size(); ++k) {
    // Names are copied into strings because the tokens only point into the caller's lines.
    properties.push_back(SideFileProperty{std::string(names[k]), (*types)[k]});
  }
  return properties;
}

}  // namespace kel_parsers::sfs
