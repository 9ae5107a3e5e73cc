// What every collection can do through its own single-item operations.
#include "kel_geometry/geometry_collection.hpp"

namespace kel_geometry {

std::expected<void, ErrorReport> GeometryCollection::add_float32_values(
    std::size_t property, std::span<const float> values) {
  for (const float value : values) {
    if (auto added = add_property_value(property, property_value_float32(value)); !added) {
      return std::unexpected(std::move(added.error()));
    }
  }
  return {};
}

}  // namespace kel_geometry
