// Placing a grid in space, its region flags and the heights of an elevation grid.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/grid_bounds.hpp"
#include "kel_geometry/records.hpp"

namespace kel_geometry {

// The world step along x, y and z. Stored unnormalised: the lengths are the grid spacings.
class GridOrientation {
 public:
  const Vec3& u_direction() const { return u_; }
  const Vec3& v_direction() const { return v_; }
  const Vec3& w_direction() const { return w_; }
  bool operator==(const GridOrientation&) const = default;

 private:
  friend std::expected<GridOrientation, ErrorReport> new_grid_orientation(const Vec3&, const Vec3&,
                                                                          const Vec3&);
  GridOrientation(const Vec3& u, const Vec3& v, const Vec3& w) : u_(u), v_(v), w_(w) {}
  Vec3 u_;
  Vec3 v_;
  Vec3 w_;
};

// Rejects axes that point the same way (InvalidGridOrientation). Antiparallel axes and zero
// vectors pass: peers and files rely on exactly this check.
[[nodiscard]] std::expected<GridOrientation, ErrorReport> new_grid_orientation(const Vec3& u,
                                                                               const Vec3& v,
                                                                               const Vec3& w);

// ((origin + p.x*U) + p.y*V) + p.z*W.
Point grid_point_to_world(const GridOrientation& orientation, const Point& origin,
                          const GridPoint& p);

// The world box the index box covers: o at the lower corner, edges nx*U, ny*V, nz*W.
BoundingBox grid_bound_to_bounding_box(const GridBound& bound, const Point& origin,
                                       const GridOrientation& orientation);

std::string debug_text(const GridOrientation& orientation);

// Per-element region flags of a grid, as raw bytes of a fixed element size.
class RegionFlags {
 public:
  std::uint64_t flag_esize() const { return flag_esize_; }
  const std::vector<std::string>& flag_names() const { return flag_names_; }
  // Always a whole multiple of flag_esize.
  const std::vector<std::uint8_t>& flag_data() const { return flag_data_; }
  bool operator==(const RegionFlags&) const = default;

 private:
  friend std::expected<RegionFlags, ErrorReport> new_region_flags(std::vector<std::string>,
                                                                  std::uint64_t);
  friend std::expected<void, ErrorReport> push_region_flag_data(RegionFlags&,
                                                                std::vector<std::uint8_t>);
  friend std::vector<std::uint8_t> take_region_flag_data(RegionFlags&);
  RegionFlags(std::vector<std::string> names, std::uint64_t esize)
      : flag_esize_(esize), flag_names_(std::move(names)) {}

  std::uint64_t flag_esize_;
  std::vector<std::string> flag_names_;
  std::vector<std::uint8_t> flag_data_;
};

// An element size of 0 is refused (InvalidRegionFlags): every later step divides by it.
[[nodiscard]] std::expected<RegionFlags, ErrorReport> new_region_flags(
    std::vector<std::string> flag_names, std::uint64_t flag_esize);
// Appends whole elements; a chunk that is not a multiple of the element size is
// InvalidRegionFlags and changes nothing.
[[nodiscard]] std::expected<void, ErrorReport> push_region_flag_data(
    RegionFlags& flags, std::vector<std::uint8_t> chunk);
// Moves the bytes out; names and element size stay.
std::vector<std::uint8_t> take_region_flag_data(RegionFlags& flags);

// The heights of a voxet, one per node in the order the reader supplies them. A missing height
// is 0.0 with its mark set; both lists always have the same length.
struct ElevationGrid {
  std::vector<double> heights;
  std::vector<bool> missing;
  bool operator==(const ElevationGrid&) const = default;
};

// Room for n more heights (capped: n is a hint); nothing without an elevation grid.
void reserve_elevations(std::optional<ElevationGrid>& elevation, std::uint64_t n);
// The index of the stored height, or none when the voxet has no elevation grid.
std::optional<std::uint64_t> push_elevation(std::optional<ElevationGrid>& elevation,
                                            std::optional<double> height);

}  // namespace kel_geometry
