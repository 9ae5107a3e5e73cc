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
// trace, each judged by the precision its coordinates are written at: the unit its scalar gives
// (a missing scalar, 0, counts as 1; traces carrying different scalars each keep their own),
// times the coarsest power of ten that every live trace's stored coordinates are whole multiples
// of (whole metres at a centimetre scalar are judged by the metre). A regular survey written at
// that unit lies within half of it in X and in Y of its grid. The traces that count as sound are
// those held within that precision by the grid that holds the most live traces (those not at
// X/Y (0, 0)), each counting by how near its node it lies, refitted to the traces it holds: no
// group of fewer than half of the live traces can move it. The placement to use:
// - the corner vectors, where `corners` names their traces, when they leave every sound trace
//   within its precision of its node;
// - otherwise that fit, when it holds more than half of the live traces, whatever moved the
//   traces it leaves out, unless those are more than a few and every trace lies on one smooth
//   surface of its lines within the scatter of coordinates rounded once (a bend);
// - otherwise, where no grid holds most traces or the survey is such a bend, the least-squares
//   fit of the traces that least trimmed squares over
//   the nearer half of them keeps up to the first gap in their distances (leaving out those
//   farther from the first fit than the survey is wide, and a group lying apart from the
//   rest), with a warning naming the trace it leaves farthest and that trace's
//   precision, or InvalidGeometry "SEGY 3D" naming it where it lies beyond half the node step
//   of the stored grid, which has a node at every line number;
// - `placement` itself when no fit can be made and it leaves every trace within half a node
//   step, else that InvalidGeometry.
// A warning counts the traces the placement leaves beyond their precision and names the
// farthest of them; they are left out of the placement and keep their samples at their nodes.
// Where it leaves none, what placed the grid is logged as information, not as a warning.
[[nodiscard]] std::expected<GridPlacement, kel_geometry::ErrorReport> checked_grid_placement(
    const ::segy::SegyFile& segy, const LineRanges& lines, const GridPlacement& placement,
    const std::optional<CornerTraces>& corners);

}  // namespace kel_parsers::segy
