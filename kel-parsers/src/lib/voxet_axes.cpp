// Completing the flat axis of a voxet from the other two.
#include "kel_parsers/lib/voxet_axes.hpp"

#include <cmath>

#include "kel_parsers/lib/parser_error.hpp"

namespace kel_parsers {

std::expected<std::array<kel_geometry::Vec3, 3>, kel_geometry::ErrorReport> complete_voxet_axes(
    const std::array<double, 3>& counts, const std::array<double, 3>& steps,
    const kel_geometry::Vec3& u, const kel_geometry::Vec3& v, const kel_geometry::Vec3& w) {
  std::array<kel_geometry::Vec3, 3> axes{u, v, w};
  int flat_count = 0;
  std::size_t flat = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (counts[i] == 1.0) {
      ++flat_count;
      flat = i;
    }
  }
  if (flat_count == 0) return axes;
  if (flat_count > 1)
    return std::unexpected(report_from_parser_error(parser_errors::OneDimensionalVoxet{}));

  // The other two axes in ascending order, so the products are v × w, u × w and u × v.
  const std::size_t first = flat == 0 ? 1 : 0;
  const std::size_t second = flat == 2 ? 1 : 2;
  const kel_geometry::Vec3 normal = kel_geometry::vec3_cross(axes[first], axes[second]);
  const double length = kel_geometry::vec3_length(normal);
  if (!(length > 0.0) || !std::isfinite(length)) {
    return std::unexpected(report_from_parser_error(parser_errors::VoxetNotOrthogonal{}));
  }
  const kel_geometry::Vec3 unit = kel_geometry::vec3_normalize(normal);
  const double step = std::fmin(steps[first], steps[second]);
  axes[flat] = kel_geometry::Vec3{unit.u * step, unit.v * step, unit.w * step};
  return axes;
}

}  // namespace kel_parsers
