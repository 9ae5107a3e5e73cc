// Variant names of the readers' one-byte enumerations.
#include <array>

#include "kel_parsers/lib/geometry_kind.hpp"
#include "kel_parsers/lib/property_type.hpp"
#include "kel_parsers/lib/z_axis_type.hpp"

namespace kel_parsers {
namespace {

// Turns enumeration values into fixed display names by using the numeric value as an index into an
// array. Each name_of overload passes its own table to one shared lookup, which answers "?" for a
// value beyond the table. The reverse step here, from an integer code to a Z-axis type, uses a
// switch of its own and reports codes it does not know as errors.
template <std::size_t N, typename E>
std::string_view lookup(const std::array<std::string_view, N>& names, E value) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::string_view("?");
}

}  // namespace

std::string_view name_of(GeometryKind kind) {
  // The order must follow the enumerators' numeric values, since a name is found by position
  // alone.
  static constexpr std::array<std::string_view, 7> names = {
      "Undefined", "PointSet", "MultiLine", "Tin", "Tetrahedral", "Voxet", "SGrid"};
  return lookup(names, kind);
}

std::string_view name_of(PropertyType type) {
  static constexpr std::array<std::string_view, 9> names = {"Int64",      "Float32",    "Float64",
                                                            "Bool",       "String",     "VecInt64",
                                                            "VecFloat32", "VecFloat64", "VecBool"};
  return lookup(names, type);
}

std::string_view name_of(ZAxisType type) {
  static constexpr std::array<std::string_view, 3> names = {"Spatial", "Temporal", "Any"};
  return lookup(names, type);
}

std::expected<ZAxisType, kel_geometry::ErrorReport> z_axis_type_from_code(std::int32_t code) {
  switch (code) {
    case 1:
      return ZAxisType::Spatial;
    case 2:
      return ZAxisType::Temporal;
    default:
      return std::unexpected(kel_geometry::ErrorReport::message("Unknown Z-axis type"));
  }
}

}  // namespace kel_parsers
