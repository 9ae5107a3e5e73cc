// Traces that give the same pair of line numbers claim one grid node, which holds the samples of
// one of them: the trace that lies on the node, never simply the one that comes last.
#pragma once

#include <expected>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/segy/segy_grid.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy {

// For every node that several traces claim, the trace it holds: the one among them that lies
// within the precision of its coordinates of the node where `placement` puts it (half its
// coordinate unit in X and in Y; where none does at its scalar's unit, at the coarser unit every
// stored coordinate is a whole multiple of), or, where none of them does, the one that lies
// within half the smaller node step of the stored grid, which has a node at every line number; a
// warning names the others, whose samples are not imported.
// Where two of them lie that near, or none within half the node step, InvalidGeometry "SEGY 3D"
// naming two of them, their distances and the node. Empty when no two traces give the same line
// numbers.
[[nodiscard]] std::expected<std::vector<const ::segy::Trace*>, kel_geometry::ErrorReport>
traces_of_shared_nodes(const ::segy::SegyFile& segy, const LineRanges& lines,
                       const GridPlacement& placement);

}  // namespace kel_parsers::segy
