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

// The geometries whose vertices a part reads as a geometry on its own: for a multi-polygon, each
// of its polygons, so that a polygon gives the same runs whether a file keeps it alone or in a
// multi-polygon (a shapefile gives a polygon of several outer rings as one); any other geometry
// itself alone.
std::vector<OGRGeometryH> single_parts(OGRGeometryH geometry);

// True for a geometry collection, with or without z or m: its members are geometries of their
// own, where a multi-geometry's are parts of one.
bool is_geometry_collection(OGRGeometryH geometry);

// The members of a geometry collection in order, each collection among them replaced by its own
// members, at any depth: the collections themselves are left out, so an empty one adds nothing.
std::vector<OGRGeometryH> collection_members(OGRGeometryH collection);

// True for a member of a collection whose vertices are runs of the collection's one part: a point,
// a line, or a multi-point or multi-line, whose parts are such runs themselves.
bool is_run_geometry(OGRGeometryH geometry);

}  // namespace kel_parsers::gdal_based
