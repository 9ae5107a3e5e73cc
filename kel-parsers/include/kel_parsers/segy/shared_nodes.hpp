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
// within half the smaller node step of the node where `placement` puts it; a warning names the
// others, whose samples are not imported. Where none of them or more than one lies that near,
// InvalidGeometry "SEGY 3D" naming two of them and the node. Empty when no two traces give the
// same line numbers.
[[nodiscard]] std::expected<std::vector<const ::segy::Trace*>, kel_geometry::ErrorReport>
traces_of_shared_nodes(const ::segy::SegyFile& segy, const LineRanges& lines,
                       const GridPlacement& placement);

}  // namespace kel_parsers::segy
