// The axes of a voxet that is one node thick along one axis.
#pragma once

#include <array>
#include <expected>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"

namespace kel_parsers {

// A flat axis (count exactly 1.0) carries no usable direction in the file, so it is rebuilt as
// the unit normal of the other two (v × w for u, u × w for v, u × v for w), scaled by the
// smaller of their steps (a NaN step yields the other). No flat axis: unchanged. Two or three:
// OneDimensionalVoxet. When the other two axes are parallel (or one is zero) no normal exists:
// VoxetNotOrthogonal, rather than an axis of NaNs.
[[nodiscard]] std::expected<std::array<kel_geometry::Vec3, 3>, kel_geometry::ErrorReport>
complete_voxet_axes(const std::array<double, 3>& counts, const std::array<double, 3>& steps,
                    const kel_geometry::Vec3& u, const kel_geometry::Vec3& v,
                    const kel_geometry::Vec3& w);

}  // namespace kel_parsers
