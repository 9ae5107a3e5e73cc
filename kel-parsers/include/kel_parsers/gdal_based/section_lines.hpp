// Placing the section lines of one line file along a profile's position line.
#pragma once

#include <expected>
#include <span>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/position_line.hpp"
#include "kel_parsers/lib/gate_kind.hpp"

namespace kel_parsers::gdal_based {

// Adds one multi-line part per feature with vertices, in layer and reading order. A vertex is the
// feature's point (distance along the section, depth) placed on the position line at depth times
// `profile_exaggeration_factor`; the part's attributes are the feature's fields followed by
// SubfeatureKind = `profile_line_kind`. A feature is one section line, its vertices chained
// (collect_chained_points: a polygon's rings one after another), and its line checking resolved
// over all of them; a multi-polygon's polygons are each chained so, and not joined to one another,
// as two polygon features are not, since nothing in the file joins them. Features without
// geometry or vertices add nothing; a geometry whose parts have parts of their own otherwise (a
// nested collection, a TIN) is refused. The dataset is closed when the placement ends.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport>
parse_and_project_profile_to_position_line(std::span<const PositionWindow> position_windows,
                                           std::string_view profile_line_kind,
                                           const GateKind& gate_kind,
                                           double profile_exaggeration_factor, Dataset dataset,
                                           kel_geometry::GeometryCollection& collection,
                                           const PositionLine& position_line);

}  // namespace kel_parsers::gdal_based
