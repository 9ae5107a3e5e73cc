// Index arithmetic in unsigned 64-bit offsets so that any signed bound is handled exactly.
#include "kel_geometry/grid_bounds.hpp"

#include <fmt/format.h>

#include "kel_helper/numeric.hpp"
#include "kel_helper/tracing.hpp"

namespace kel_geometry {
namespace {

using kel_helper::abs_diff;
using kel_helper::checked_mul;

// The offset of a coordinate from its lower bound; only called when p >= lower.
std::uint64_t offset(std::int64_t p, std::int64_t lower) {
  return abs_diff(p, lower);
}

// lower + offset, wrapping like the unsigned arithmetic it mirrors; exact inside the box.
std::int64_t shifted(std::int64_t lower, std::uint64_t offset) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(lower) + offset);
}

}  // namespace

GridBound new_grid_bound(GridPoint lower, GridPoint upper) {
  return GridBound{lower, upper};
}

bool grid_bound_contains(const GridBound& bound, const GridPoint& p) {
  return bound.lower.x <= p.x && p.x < bound.upper.x && bound.lower.y <= p.y &&
         p.y < bound.upper.y && bound.lower.z <= p.z && p.z < bound.upper.z;
}

GridExtents grid_bound_extents(const GridBound& bound) {
  return {abs_diff(bound.upper.x, bound.lower.x), abs_diff(bound.upper.y, bound.lower.y),
          abs_diff(bound.upper.z, bound.lower.z)};
}

std::expected<std::uint64_t, ErrorReport> grid_bound_size(const GridBound& bound) {
  const auto [nx, ny, nz] = grid_bound_extents(bound);
  const auto nxy = checked_mul(nx, ny);
  const auto size = nxy ? checked_mul(*nxy, nz) : std::nullopt;
  if (!size) {
    return std::unexpected(ErrorReport::message(
        fmt::format("The grid of {} x {} x {} nodes is too large to be indexed", nx, ny, nz)));
  }
  return *size;
}

std::optional<std::uint64_t> gridpoint_to_index(const GridBound& bound, const GridPoint& p) {
  std::optional<kel_helper::tracing::Span> span;
  if (kel_helper::tracing::enabled()) span.emplace("gridpoint_to_index");
  if (!grid_bound_contains(bound, p)) return std::nullopt;
  const auto [nx, ny, nz] = grid_bound_extents(bound);
  // Inside the box the index is below the size; it cannot overflow when the size fits.
  const auto plane = checked_mul(ny, offset(p.z, bound.lower.z));
  const auto row = plane ? kel_helper::checked_add(offset(p.y, bound.lower.y), *plane) : plane;
  const auto rows = row ? checked_mul(nx, *row) : row;
  if (!rows) return std::nullopt;
  return kel_helper::checked_add(offset(p.x, bound.lower.x), *rows);
}

std::optional<GridPoint> index_to_gridpoint(const GridBound& bound, std::uint64_t index) {
  const auto [nx, ny, nz] = grid_bound_extents(bound);
  const auto nxy = checked_mul(nx, ny);
  const auto size = nxy ? checked_mul(*nxy, nz) : std::nullopt;
  // A size beyond 64 bits exceeds every index; nz > 0 is all that is left to check then.
  if (size ? index >= *size : nz == 0) return std::nullopt;
  // When nx * ny overflows it exceeds the index: the index lies in the first z layer.
  const std::uint64_t in_layer = nxy ? index % *nxy : index;
  const std::uint64_t layer = nxy ? index / *nxy : 0;
  return GridPoint{shifted(bound.lower.x, in_layer % nx), shifted(bound.lower.y, in_layer / nx),
                   shifted(bound.lower.z, layer)};
}

std::string debug_text(const GridPoint& p) {
  return fmt::format("Point {{ x: {}, y: {}, z: {} }}", p.x, p.y, p.z);
}

std::string debug_text(const GridBound& bound) {
  return fmt::format("GridBound {{ lower: {}, upper: {} }}", debug_text(bound.lower),
                     debug_text(bound.upper));
}

}  // namespace kel_geometry
