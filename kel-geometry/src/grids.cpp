// Grid axes, region flags and elevation heights.
#include "kel_geometry/grids.hpp"

#include <fmt/format.h>

#include <cmath>

#include "kel_helper/numeric.hpp"
#include "kel_helper/tracing.hpp"

namespace kel_geometry {
namespace {

// Axes whose normalised dot product is this close to 1 point the same way.
constexpr double parallel_tolerance = 1e-7;

// Both vectors must be normalised, so that the dot product is the cosine of the angle between
// them. The tolerance of 1e-7 corresponds to about 0.00045 radians, or 0.026 degrees.
bool same_direction(const Vec3& a, const Vec3& b) {
  return std::abs(vec3_dot(a, b) - 1.0) < parallel_tolerance;
}

Vec3 scaled(const Vec3& v, double factor) {
  return {v.u * factor, v.v * factor, v.w * factor};
}

Point moved(const Point& p, const Vec3& d) {
  return {p.x + d.u, p.y + d.v, p.z + d.w};
}

}  // namespace

// The normalised copies serve only the direction test. The orientation keeps the vectors as given,
// because their lengths are the distance between neighbouring nodes in grid_point_to_world.
std::expected<GridOrientation, ErrorReport> new_grid_orientation(const Vec3& u, const Vec3& v,
                                                                 const Vec3& w) {
  kel_helper::tracing::event(kel_helper::tracing::Level::trace, "kel_geometry::grids", "{} {} {}",
                             debug_text(u), debug_text(v), debug_text(w));
  const Vec3 nu = vec3_normalize(u);
  const Vec3 nv = vec3_normalize(v);
  const Vec3 nw = vec3_normalize(w);
  if (same_direction(nu, nv) || same_direction(nu, nw) || same_direction(nv, nw)) {
    return std::unexpected(ErrorReport(geometry_errors::InvalidGridOrientation{}));
  }
  return GridOrientation(u, v, w);
}

// Computes origin + x*u + y*v + z*w. With origin (100, 0, 0), u = (10, 0, 0) and grid point (3, 0,
// 0), the result is (130, 0, 0).
Point grid_point_to_world(const GridOrientation& orientation, const Point& origin,
                          const GridPoint& p) {
  Point world = moved(origin, scaled(orientation.u_direction(), static_cast<double>(p.x)));
  world = moved(world, scaled(orientation.v_direction(), static_cast<double>(p.y)));
  return moved(world, scaled(orientation.w_direction(), static_cast<double>(p.z)));
}

// The box starts at the world position of the lower corner, and its edges are the directions times
// the extents. An x range from 2 to 5 gives an edge of three u steps.
BoundingBox grid_bound_to_bounding_box(const GridBound& bound, const Point& origin,
                                       const GridOrientation& orientation) {
  const auto [nx, ny, nz] = grid_bound_extents(bound);
  return BoundingBox{grid_point_to_world(orientation, origin, bound.lower),
                     scaled(orientation.u_direction(), static_cast<double>(nx)),
                     scaled(orientation.v_direction(), static_cast<double>(ny)),
                     scaled(orientation.w_direction(), static_cast<double>(nz))};
}

std::string debug_text(const GridOrientation& orientation) {
  return fmt::format("GridOrientation {{ u_direction: {}, v_direction: {}, w_direction: {} }}",
                     debug_text(orientation.u_direction()), debug_text(orientation.v_direction()),
                     debug_text(orientation.w_direction()));
}

std::expected<RegionFlags, ErrorReport> new_region_flags(std::vector<std::string> flag_names,
                                                         std::uint64_t flag_esize) {
  // push_region_flag_data takes a remainder by this size, so zero must be refused here.
  if (flag_esize == 0) return std::unexpected(ErrorReport(geometry_errors::InvalidRegionFlags{}));
  return RegionFlags(std::move(flag_names), flag_esize);
}

std::expected<void, ErrorReport> push_region_flag_data(RegionFlags& flags,
                                                       std::vector<std::uint8_t> chunk) {
  // A chunk may hold several elements but no partial one: with an element size of 4, 8 bytes pass
  // and 6 fail, leaving the stored data as it was.
  if (chunk.size() % flags.flag_esize_ != 0) {
    return std::unexpected(ErrorReport(geometry_errors::InvalidRegionFlags{}));
  }
  // The first chunk is taken over by a move, which saves copying its bytes.
  if (flags.flag_data_.empty()) {
    flags.flag_data_ = std::move(chunk);
  } else {
    flags.flag_data_.insert(flags.flag_data_.end(), chunk.begin(), chunk.end());
  }
  return {};
}

// Leaves the data empty but keeps the names and element size, so more chunks can be pushed
// afterwards.
std::vector<std::uint8_t> take_region_flag_data(RegionFlags& flags) {
  return std::exchange(flags.flag_data_, {});
}

void reserve_elevations(std::optional<ElevationGrid>& elevation, std::uint64_t n) {
  if (!elevation) return;
  kel_helper::reserve_hint(elevation->heights, n);
  // Follows the capacity that heights really got, not n, which is only a hint.
  elevation->missing.reserve(elevation->heights.capacity());
}

// heights and missing grow together, one entry each per call, so one index serves both. An absent
// height is stored as 0.0 with missing set to true, which tells it apart from a real height of
// 0.0. Without a grid nothing is stored and no index is returned.
std::optional<std::uint64_t> push_elevation(std::optional<ElevationGrid>& elevation,
                                            std::optional<double> height) {
  if (!elevation) return std::nullopt;
  elevation->heights.push_back(height.value_or(0.0));
  elevation->missing.push_back(!height.has_value());
  return elevation->heights.size() - 1;
}

}  // namespace kel_geometry
