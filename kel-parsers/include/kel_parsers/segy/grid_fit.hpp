// The grid placement that fits every trace of a survey: the affine map from (crossline, inline)
// to a trace's horizontal position that is nearest to all positions in the least-squares sense;
// and the check of a placement against the traces, judged by their coordinates' precision.
#pragma once

#include <expected>
#include <optional>

#include "kel_geometry/error.hpp"
#include "kel_parsers/segy/segy_grid.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy {

// The fitted position of (smallest crossline, smallest inline) at height 0 and the horizontal
// steps from one crossline and from one inline to the next, over the live traces (those not at
// X/Y (0, 0)). None when their line numbers all lie on one straight line of the (crossline,
// inline) plane, which leaves an axis undetermined.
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
// trace, each judged by the precision of its own coordinates: a regular survey written at a
// coordinate unit lies within half that unit in X and in Y of its grid. Traces carrying
// different scalars are each judged by their own unit; a missing scalar (0) counts as 1. The
// traces that count as sound are those a high-breakdown fit holds within that precision, a fit
// that no group of fewer than half of the live traces (those not at X/Y (0, 0)) can pull however
// near the grid they lie. Where the scalar's unit holds no majority but every stored coordinate
// is a whole multiple of a coarser power of ten (whole metres at a centimetre scalar), the
// traces are judged by that coarser unit. The placement to use:
// - the corner vectors, where `corners` names their traces, when they leave every sound trace
//   within its precision of its node;
// - otherwise the fit, when it holds more than half of the live traces; a warning names the
//   corner trace farthest from the node the fit gives it where the fit replaces the corner
//   vectors;
// - otherwise, where no regular grid holds most traces, the least-squares fit of the live traces
//   (leaving out those farther from the high-breakdown fit than the survey is wide), with a
//   warning naming the trace it leaves farthest and that trace's precision, or InvalidGeometry
//   "SEGY 3D" naming it where it lies beyond half the smaller node step;
// - `placement` itself when no fit can be made and it leaves every trace within half a node
//   step, else that InvalidGeometry.
// A warning counts the traces the placement leaves beyond their precision and names the
// farthest of them; they are left out of the placement and keep their samples at their nodes.
[[nodiscard]] std::expected<GridPlacement, kel_geometry::ErrorReport> checked_grid_placement(
    const ::segy::SegyFile& segy, const LineRanges& lines, const GridPlacement& placement,
    const std::optional<CornerTraces>& corners);

}  // namespace kel_parsers::segy
