// The grid placement that fits every trace of a survey: the affine map from (crossline, inline)
// to a trace's horizontal position that is nearest to all positions in the least-squares sense;
// and the check that a placement puts every trace within half a node step of its node.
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

// `placement` (origin at the node of the smallest crossline and inline) when every trace lies
// within half the smaller node step of its node, the node step being an axis vector's length
// times the survey's line increment. Otherwise the fit of the traces without those far off the
// others (coordinates (0, 0) or a residual many times the median) when every remaining trace
// lies within that bound, with a warning that counts the traces left out; otherwise
// InvalidGeometry "SEGY 3D" naming the worst trace, its position and its distance.
[[nodiscard]] std::expected<GridPlacement, kel_geometry::ErrorReport> checked_grid_placement(
    const ::segy::SegyFile& segy, const LineRanges& lines, const GridPlacement& placement);

}  // namespace kel_parsers::segy
