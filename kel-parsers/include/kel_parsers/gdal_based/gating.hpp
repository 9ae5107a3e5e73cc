// Line checking of section lines against their position line, and the projection of one stretch of
// a section line onto the position line.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/gdal_based/position_line.hpp"
#include "kel_parsers/lib/gate_kind.hpp"

namespace kel_parsers::gdal_based {

namespace gatings {
struct ScaleTo {
  double factor = 1.0;
  // The position line's length: the end that scaled distances are held to.
  double line_length = 0.0;
  bool operator==(const ScaleTo&) const = default;
};
struct ScaleToWithMargin {
  double factor = 1.0;
  double tolerated_length = 0.0;
  double line_length = 0.0;
  bool operator==(const ScaleToWithMargin&) const = default;
};
struct CutoffWithMargin {
  double line_length = 0.0;
  double tolerated_length = 0.0;
  bool operator==(const CutoffWithMargin&) const = default;
};
}  // namespace gatings

// The line checking resolved for one section line.
using Gating =
    std::variant<gatings::ScaleTo, gatings::ScaleToWithMargin, gatings::CutoffWithMargin>;

// "ScaleToWithMargin(0.8, 1050.0)": the payloads the user chose, as tracing shows them.
std::string gating_text(const Gating& gating);

// `extent` is the section line's greatest distance along the position line.
Gating resolve_gating(const GateKind& gate_kind, const PositionLine& line, double extent);

// The distance to place, or "Point outside of tolerated line length (Max len = 1050, line length
// > 1060)". A scaled distance never lies beyond the position line's end: the scale factor makes
// the section line's extent exactly the line's length, so any excess is rounding and is held at
// the end.
[[nodiscard]] std::expected<double, kel_geometry::ErrorReport> apply_gating(const Gating& gating,
                                                                            double distance);

// The error of a distance beyond the gating's tolerated length, with its information event.
[[nodiscard]] kel_geometry::ErrorReport gating_failure(const Gating& gating, double distance);

// The placed points of the stretch from (start distance, start depth) to (end distance, end depth):
// its two ends located on the position line, with the line's vertices between them at depths
// interpolated over the distance. Depths are not exaggerated here.
[[nodiscard]] std::expected<std::vector<kel_geometry::Point>, kel_geometry::ErrorReport>
project_point_to_position_line(const PositionLine& line, double start_segment_length,
                               double start_depth, double end_segment_length, double end_depth,
                               std::span<const PositionWindow> position_windows,
                               const Gating& gating);

// The same into `points` (cleared first), whose room is reused from stretch to stretch; on failure
// `points` is left empty.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> project_point_into(
    const PositionLine& line, double start_segment_length, double start_depth,
    double end_segment_length, double end_depth, std::span<const PositionWindow> position_windows,
    const Gating& gating, std::vector<kel_geometry::Point>& points);

}  // namespace kel_parsers::gdal_based
