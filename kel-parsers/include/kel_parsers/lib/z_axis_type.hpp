// What the z axis of imported geometry measures.
#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "kel_geometry/error.hpp"

namespace kel_parsers {

// Any is the default where nothing constrains the z axis.
enum class ZAxisType : std::uint8_t {
  Spatial = 0,
  Temporal = 1,
  Any = 2,
};

std::string_view name_of(ZAxisType type);

// The feature class's code: 1 Spatial, 2 Temporal; every other code is "Unknown Z-axis type".
// Never yields Any.
[[nodiscard]] std::expected<ZAxisType, kel_geometry::ErrorReport> z_axis_type_from_code(
    std::int32_t code);

}  // namespace kel_parsers
