// The vertices of an OGR geometry, as the GDAL-based readers chain them.
#pragma once

#include <ogr_api.h>

#include <vector>

#include "kel_geometry/records.hpp"

namespace kel_parsers::gdal_based {

// The geometry's own vertices (x, y, z), in index order.
void append_points(OGRGeometryH geometry, std::vector<kel_geometry::Point>& points);

// The vertices of every direct sub-geometry one after another (sub-geometry 0 first); a geometry
// without sub-geometries gives its own. A polygon gives its rings in order, each with its closing
// vertex; a sub-geometry that has no vertices of its own (a polygon inside a multi-polygon)
// contributes nothing, which has_nested_parts tells.
std::vector<kel_geometry::Point> collect_chained_points(OGRGeometryH geometry);

// True when a direct sub-geometry has sub-geometries of its own: its vertices are not chained.
bool has_nested_parts(OGRGeometryH geometry);

}  // namespace kel_parsers::gdal_based
