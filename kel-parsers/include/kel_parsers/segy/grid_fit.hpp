// The grid placement that fits every trace of a survey: the affine map from (crossline, inline)
// to a trace's horizontal position that is nearest to all positions in the least-squares sense.
#pragma once

#include <optional>

#include "kel_parsers/segy/segy_grid.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy {

// The fitted position of (smallest crossline, smallest inline) at height 0 and the horizontal
// steps from one crossline and from one inline to the next. None when the traces' line numbers
// all lie on one straight line of the (crossline, inline) plane, which leaves an axis undetermined.
std::optional<GridPlacement> fit_grid_to_traces(const ::segy::SegyFile& segy,
                                                const LineRanges& lines);

}  // namespace kel_parsers::segy
