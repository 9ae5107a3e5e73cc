// Where a grid's local coordinates lie in the projected and vertical system of its local CRS.
#pragma once

#include <expected>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/resqml/crs_records.hpp"
#include "kel_parsers/resqml/grid_records.hpp"
#include "kel_parsers/resqml/package.hpp"

namespace kel_parsers::resqml::detail {

// Local (x, y, z) to projected (X, Y) and an upward z. The local axes are turned by the areal
// rotation, clockwise from the projected Y axis, about the local origin; the origin then lies at
// (XOffset, YOffset) and the local z counts from ZOffset in the local CRS's own direction. A
// local CRS that counts z downward has its z turned to point up, as the server's points do.
class LocalFrame {
 public:
  // Leaves every point as stored.
  LocalFrame() = default;

  // Fails when the areal rotation is not zero and its unit is missing or not an angle unit.
  [[nodiscard]] static std::expected<LocalFrame, kel_geometry::ErrorReport> of(
      const LocalDepth3dCrs& crs);
  [[nodiscard]] static std::expected<LocalFrame, kel_geometry::ErrorReport> of(
      const LocalTime3dCrs& crs);

  [[nodiscard]] kel_geometry::Point place(const kel_geometry::Point& local) const;

 private:
  template <typename Crs>
  static std::expected<LocalFrame, kel_geometry::ErrorReport> from(const Crs& crs);

  double x_offset_ = 0.0;
  double y_offset_ = 0.0;
  double z_offset_ = 0.0;
  double cos_ = 1.0;
  double sin_ = 0.0;
  double z_sign_ = 1.0;
};

// The frame of the local CRS that the grid's geometry names. A grid whose local CRS is not an
// object of the package keeps its points as stored: nothing tells where they lie.
[[nodiscard]] std::expected<LocalFrame, kel_geometry::ErrorReport> grid_frame(
    const IjkGridGeometry& geometry, const ResqmlObjectMap& objects);

}  // namespace kel_parsers::resqml::detail
