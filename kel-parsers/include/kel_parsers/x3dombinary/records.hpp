// The records of the X3DOM binary files: headerless runs of little-endian 32-bit values.
#pragma once

#include <expected>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_kinds.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/lib/byte_source.hpp"

namespace kel_parsers::x3dombinary {

// A record cut short by the end of its file.
struct EndOfFile {
  bool operator==(const EndOfFile&) const = default;
};
// "failed to fill whole buffer"
[[nodiscard]] std::string display_text(const EndOfFile&);

[[nodiscard]] bool is_end_of_file(const kel_geometry::ErrorReport& report);

// Three 32-bit floats x, y, z, widened exactly.
[[nodiscard]] std::expected<kel_geometry::Point, kel_geometry::ErrorReport> read_coord_record(
    ByteSource& coordinates);

// Three unsigned 32-bit vertex indices in stored order.
[[nodiscard]] std::expected<kel_geometry::Triangle, kel_geometry::ErrorReport> read_index_record(
    ByteSource& indexes);

// Four 32-bit floats red, green, blue, alpha; their bits pass unchanged.
[[nodiscard]] std::expected<kel_geometry::Color, kel_geometry::ErrorReport> read_color_record(
    ByteSource& colours);

}  // namespace kel_parsers::x3dombinary
