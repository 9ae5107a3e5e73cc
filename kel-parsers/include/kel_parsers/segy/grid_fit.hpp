// The grid placement that fits every trace of a survey: the affine map from (crossline, inline)
// to a trace's horizontal position that is nearest to all positions in the least-squares sense;
// and the check of a placement against the traces and against that fit.
#pragma once

#include <expected>
#include <optional>

#include "kel_geometry/error.hpp"
#include "kel_parsers/segy/segy_grid.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy {

// The fitted position of (smallest crossline, smallest inline) at height 0 and the horizontal
// steps from one crossline and from one inline to the next. None when the traces' line numbers
// all lie on one straight line of the (crossline, inline) plane, which leaves an axis undetermined.
std::optional<GridPlacement> fit_grid_to_traces(const ::segy::SegyFile& segy,
                                                const LineRanges& lines);

// The three traces the corner vectors run between: the trace at the smallest crossline and
// inline, and those at the largest crossline and at the largest inline of the other's smallest.
struct CornerTraces {
  const ::segy::Trace* origin = nullptr;
  const ::segy::Trace* far_xline = nullptr;
  const ::segy::Trace* far_inline = nullptr;
};

// Checks `placement` (origin at the node of the smallest crossline and inline) against every
// trace and against the fit of the traces that are not far off the others (X/Y at (0, 0), or
// farther from a fit of the others than ten times the median distance and than half a node
// step), and gives the placement to use:
// - the corner vectors, where `corners` names their traces, when they leave every trace kept
//   within half the smaller node step of its node and leave no sound trace (one within ten times
//   the median distance of the fit) farther from its node than the fit does, give or take a
//   tenth of the node step;
// - otherwise the fit, when it leaves every trace kept within half a node step;
// - `placement` itself when no fit can be made and it leaves every trace within that bound.
// A warning names a corner trace off the fit when the fit replaces the corner vectors, and
// counts the traces left out. Otherwise InvalidGeometry "SEGY 3D" naming the trace farthest from
// its node, its position and its distance.
[[nodiscard]] std::expected<GridPlacement, kel_geometry::ErrorReport> checked_grid_placement(
    const ::segy::SegyFile& segy, const LineRanges& lines, const GridPlacement& placement,
    const std::optional<CornerTraces>& corners);

}  // namespace kel_parsers::segy
