// Integer grid coordinates, the half-open index box and the linear index of a node or cell.
//
// x varies fastest, then y, then z. Extents are absolute differences; sizes are checked, since
// the bounds come from files.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"

namespace kel_geometry {

struct GridPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t z = 0;

  bool operator==(const GridPoint&) const = default;
  // The order of increasing linear index: z first, then y, then x.
  std::strong_ordering operator<=>(const GridPoint& other) const {
    if (auto c = z <=> other.z; c != 0) return c;
    if (auto c = y <=> other.y; c != 0) return c;
    return x <=> other.x;
  }
};

// lower <= p < upper on each axis. Nothing checks upper >= lower.
struct GridBound {
  GridPoint lower;
  GridPoint upper;
  bool operator==(const GridBound&) const = default;
};

struct GridExtents {
  std::uint64_t nx = 0;
  std::uint64_t ny = 0;
  std::uint64_t nz = 0;
};

GridBound new_grid_bound(GridPoint lower, GridPoint upper);
bool grid_bound_contains(const GridBound& bound, const GridPoint& p);
GridExtents grid_bound_extents(const GridBound& bound);
// nx * ny * nz; an error when the count does not fit 64 bits.
[[nodiscard]] std::expected<std::uint64_t, ErrorReport> grid_bound_size(const GridBound& bound);
// None when p is outside the box.
std::optional<std::uint64_t> gridpoint_to_index(const GridBound& bound, const GridPoint& p);
// None when index >= size (every index of an empty box).
std::optional<GridPoint> index_to_gridpoint(const GridBound& bound, std::uint64_t index);

// Debug texts: a grid point prints as "Point { x: 1, y: 2, z: 3 }", like the float point.
std::string debug_text(const GridPoint& p);
std::string debug_text(const GridBound& bound);

}  // namespace kel_geometry
