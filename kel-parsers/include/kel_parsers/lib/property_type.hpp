// The value types of the properties a reader announces.
#pragma once

#include <cstdint>
#include <string_view>

#include "kel_geometry/properties.hpp"

namespace kel_parsers {

enum class PropertyType : std::uint8_t {
  Int64 = 0,
  Float32 = 1,
  Float64 = 2,
  Bool = 3,
  String = 4,
  VecInt64 = 5,
  VecFloat32 = 6,
  VecFloat64 = 7,
  VecBool = 8,
};

// The variant name, e.g. "Float64"; messages that name a property type use it.
std::string_view name_of(PropertyType type);

// The geometry model's value type of a property announced as `type`.
kel_geometry::PropertyType geometry_value_type(PropertyType type);

}  // namespace kel_parsers
