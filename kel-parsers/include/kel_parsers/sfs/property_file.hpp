// The property side file of an SFS geometry file: its name, its two header lines (property names
// and property types) and the types it knows.
//
// Layout: a line of names and a line of types (either order; the line whose every entry is a type
// name holds the types, and two such lines cannot be told apart), then "(" as the first byte of
// the third line and the value list (property_values.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/properties.hpp"
#include "kel_parsers/lib/buffered_file.hpp"
#include "kel_parsers/lib/property_type.hpp"

namespace kel_parsers::sfs {

// The type of a side file's property, which is also the code its values are read with.
enum class SfsPropertyType : std::uint8_t {
  Float64 = 0,
  Float32 = 1,
  Int = 2,
  Bool = 3,
  String = 4,
};

inline constexpr std::string_view kMissingInitialLeftParen = "Missing initial left paren";
inline constexpr std::string_view kInvalidPropertyFile = "Invalid property file";
inline constexpr std::string_view kNamesAndTypesDiffer =
    "Property types and names do not match: Something is missing.";
inline constexpr std::string_view kUnknownPropertyType = "Unknown property type detected.";
inline constexpr std::string_view kNoExtension = "Invalid filename (no extension)";
inline constexpr std::string_view kAmbiguousHeader =
    "Ambiguous property file: both header lines hold only type names, so the names line cannot "
    "be told from the types line";

// model.sfs -> model_property.sfs; model_3.sfs -> model_property_3.sfs (the number after the last
// "_" kept as written, when it reads as an unsigned 64-bit decimal with an optional "+"). A name
// without "." fails with kNoExtension.
[[nodiscard]] std::expected<std::string, kel_geometry::ErrorReport> property_file_name(
    std::string_view geometry_file_name);

// The side file of `geometry_file_name` in `folder`, opened under property_file_name inside the
// folder (resolve_side_file, open_optional_file_in_folder): none where there is no file to read,
// which means no properties; a name or a symbolic link that leads out of the folder is refused.
[[nodiscard]] std::expected<std::optional<BufferedFile>, kel_geometry::ErrorReport>
open_property_file(const std::filesystem::path& folder, std::string_view geometry_file_name);

struct HeaderLineTokens {
  std::vector<std::string_view> tokens;
  std::string_view rest;
};

// The entries of one header line, its line ending included: each is optional blank text, then
// letters, digits, "-", "_", "." and spaces (which belong to the entry, trailing ones too), then
// ";" or a line ending. The longest run of complete entries from the start; none is a failure.
[[nodiscard]] std::expected<HeaderLineTokens, std::monostate> parse_property_header_line(
    std::string_view line);

// "float" and "float 8 bytes" Float64, "float 4 bytes" Float32, "int", "bool", "string"; compared
// byte for byte. Any other text fails with kUnknownPropertyType.
[[nodiscard]] std::expected<std::vector<SfsPropertyType>, kel_geometry::ErrorReport>
parse_property_types(const std::vector<std::string_view>& types);
[[nodiscard]] bool is_property_type_name(std::string_view text);

// The type the header inspection lists for a side file's property.
[[nodiscard]] PropertyType native_property_type(SfsPropertyType type);
// The type a declared property is checked against: both float widths announce themselves as
// Float32, which every numeric declaration accepts.
[[nodiscard]] PropertyType compatibility_kind(SfsPropertyType type);

// One property the side file's header declares.
struct SideFileProperty {
  std::string name;
  SfsPropertyType type = SfsPropertyType::Float64;
  bool operator==(const SideFileProperty&) const = default;
};

// The properties of the two header lines (without their "(" line). Checks in this order: each
// line a valid list (kInvalidPropertyFile), not both lines of type names only (kAmbiguousHeader),
// as many types as names (kNamesAndTypesDiffer), type names (kUnknownPropertyType).
[[nodiscard]] std::expected<std::vector<SideFileProperty>, kel_geometry::ErrorReport>
side_file_properties(std::string_view first_line, std::string_view second_line);

}  // namespace kel_parsers::sfs
