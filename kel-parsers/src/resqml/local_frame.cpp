// Local CRS placement: offsets, areal rotation and the direction of z.
#include "local_frame.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

namespace kel_parsers::resqml::detail {
namespace {

using kel_geometry::ErrorReport;

// The plane-angle units of the Energistics unit dictionary that writers use for rotations, with
// the size of one unit in radians.
constexpr std::array<std::pair<std::string_view, double>, 8> kAngleUnits{{
    {"rad", 1.0},
    {"mrad", 1e-3},
    {"urad", 1e-6},
    {"dega", std::numbers::pi / 180.0},
    {"mina", std::numbers::pi / 10800.0},
    {"seca", std::numbers::pi / 648000.0},
    {"gon", std::numbers::pi / 200.0},
    {"rev", 2.0 * std::numbers::pi},
}};

// Units match exactly, case included: 90 "dega" gives 90 * pi / 180, about 1.5708.
std::expected<double, ErrorReport> radians(const PlaneAngleMeasure& angle,
                                           const std::string& crs_title) {
  // No unit turns a zero angle into another one.
  if (angle.value == 0.0) return 0.0;
  if (!angle.uom) {
    return std::unexpected(ErrorReport::message(
        fmt::format("The areal rotation of local CRS \"{}\" has no unit", crs_title)));
  }
  for (const auto& [unit, size] : kAngleUnits) {
    if (unit == *angle.uom) return angle.value * size;
  }
  return std::unexpected(ErrorReport::message(fmt::format(
      "Unknown unit \"{}\" of the areal rotation of local CRS \"{}\"", *angle.uom, crs_title)));
}

}  // namespace

// One body serves both CRS records, which need the same field names. Sine and cosine are taken
// once here, so that `place`, which runs for each point, only multiplies and adds.
template <typename Crs>
std::expected<LocalFrame, ErrorReport> LocalFrame::from(const Crs& crs) {
  const auto angle = radians(crs.areal_rotation, crs.citation.title);
  if (!angle) return std::unexpected(angle.error());
  LocalFrame frame;
  frame.x_offset_ = crs.x_offset;
  frame.y_offset_ = crs.y_offset;
  frame.z_offset_ = crs.z_offset;
  frame.cos_ = std::cos(*angle);
  frame.sin_ = std::sin(*angle);
  frame.z_sign_ = crs.z_increasing_downward ? -1.0 : 1.0;
  return frame;
}

std::expected<LocalFrame, ErrorReport> LocalFrame::of(const LocalDepth3dCrs& crs) {
  return from(crs);
}

std::expected<LocalFrame, ErrorReport> LocalFrame::of(const LocalTime3dCrs& crs) {
  return from(crs);
}

kel_geometry::Point LocalFrame::place(const kel_geometry::Point& local) const {
  // At a quarter turn cos is 0 and sin is 1, so local (0, 1) lands at (XOffset + 1, YOffset) and
  // local (1, 0) at (XOffset, YOffset - 1): clockwise. The z offset is added before the sign is
  // applied, because it counts in the CRS's own direction: z 5 with offset 100, counted downward,
  // becomes -105.
  return {x_offset_ + local.x * cos_ + local.y * sin_, y_offset_ - local.x * sin_ + local.y * cos_,
          z_sign_ * (local.z + z_offset_)};
}

std::expected<LocalFrame, ErrorReport> grid_frame(const IjkGridGeometry& geometry,
                                                  const ResqmlObjectMap& objects) {
  const auto found = objects.find(geometry.local_crs.uuid);
  // The default frame has zero offsets, no rotation and a z sign of 1, so `place` returns the
  // point unchanged.
  if (found == objects.end()) return LocalFrame{};
  if (const auto* depth = std::get_if<LocalDepth3dCrs>(&found->second.object)) {
    return LocalFrame::of(*depth);
  }
  if (const auto* time = std::get_if<LocalTime3dCrs>(&found->second.object)) {
    return LocalFrame::of(*time);
  }
  // The UUID may also name an object that is no local CRS; the points then stay as stored too.
  return LocalFrame{};
}

}  // namespace kel_parsers::resqml::detail
