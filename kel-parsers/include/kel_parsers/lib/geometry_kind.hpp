// The kinds of geometry a reader produces or a feature class expects.
#pragma once

#include <cstdint>
#include <string_view>

namespace kel_parsers {

// Undefined means the kind is not constrained.
enum class GeometryKind : std::uint8_t {
  Undefined = 0,
  PointSet = 1,
  MultiLine = 2,
  Tin = 3,
  Tetrahedral = 4,
  Voxet = 5,
  SGrid = 6,
};

// The variant name, e.g. "PointSet".
std::string_view name_of(GeometryKind kind);

// True when either kind is Undefined or both are equal.
[[nodiscard]] constexpr bool geometry_kinds_match(GeometryKind a, GeometryKind b) {
  return a == GeometryKind::Undefined || b == GeometryKind::Undefined || a == b;
}

}  // namespace kel_parsers
