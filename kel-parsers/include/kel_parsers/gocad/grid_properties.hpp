// Property blocks of voxet, 2-D grid and stratigraphic-grid headers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gocad/file_type.hpp"
#include "kel_parsers/gocad/geom_info.hpp"
#include "kel_parsers/gocad/records.hpp"
#include "kel_parsers/lib/file_header.hpp"

namespace kel_parsers::gocad {

// No value, the file's float, or the integer the readers derive for integer properties.
using GridNoData = std::variant<std::monostate, double, std::int64_t>;

// One PROPERTY block; every field is optional.
struct GridPropertyHeader {
  std::optional<std::string> name;
  std::optional<std::string> file;
  std::optional<std::string> etype;
  std::optional<std::int64_t> esize;
  std::optional<std::string> format;
  std::optional<std::int64_t> is_signed;
  std::optional<std::string> storage_type;
  std::optional<std::string> interpolation_method;
  GridNoData no_data;
  std::optional<PropAlignment> prop_alignment;
  bool operator==(const GridPropertyHeader&) const = default;
};

// Reads one header record into the blocks: PROPERTY opens a block, PROP_* entries fill the
// newest one. A record other than an entry or a map is "Voxet did not expect <record>".
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_grid_property_record(
    const GocadRecord& record, std::vector<GridPropertyHeader>& blocks);

// The blocks of a voxet or 2-D grid; a voxet without any is "No Property-Headers found".
[[nodiscard]] std::expected<std::vector<GridPropertyHeader>, kel_geometry::ErrorReport>
collect_grid_property_headers(std::span<const GocadRecord> records, GocadFileType file_type);

// Signed 16-bit integers with block interpolation.
bool is_short_property(const GridPropertyHeader& block);
bool is_not_short_property(const GridPropertyHeader& block);
// Colours of four bytes (storage type RGBA), read as one 32-bit word each.
bool is_rgba_property(const GridPropertyHeader& block);
// A block the readers import: a short block, an RGBA block, or raw 32-bit IEEE floats, with a
// name and a file.
bool is_valid(const GridPropertyHeader& block);
// The type a readable block's values have in the file: Int64 for short and RGBA blocks (an RGBA
// value is its word, red in the most significant byte), Float32 for IEEE blocks.
PropertyType native_property_type(const GridPropertyHeader& block);
// False for the height blocks "W" and "Z" of a 2-D grid.
bool is_not_w_or_z_entry(const std::optional<std::string>& name, GocadFileType file_type);

void push_grid_property_header(std::vector<GridPropertyHeader>& blocks, GridPropertyHeader block);

// One descriptor per imported block whose own alignment is unset or equal to the object's.
std::vector<HeaderProperty> grid_property_descriptors(std::span<const GridPropertyHeader> blocks,
                                                      GocadFileType file_type,
                                                      PropAlignment alignment);

}  // namespace kel_parsers::gocad
