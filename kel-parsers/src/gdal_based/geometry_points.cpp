// Reading vertices out of OGR geometries in bulk.
#include "kel_parsers/gdal_based/geometry_points.hpp"

#include <algorithm>

namespace kel_parsers::gdal_based {

// Reads the vertices of OGR geometries into flat lists and sorts geometries by how they split up.
// append_points is the bulk read, and collect_chained_points runs it over a geometry or its direct
// children. The other functions tell a caller which shape it holds or take a container apart into
// handles. Those handles are references into the geometry passed in, which still owns them, so it
// must outlive them and they must not be destroyed.
void append_points(OGRGeometryH geometry, std::vector<kel_geometry::Point>& points) {
  const int count = OGR_G_GetPointCount(geometry);
  if (count <= 0) return;
  const std::size_t first = points.size();
  points.resize(first + static_cast<std::size_t>(count));
  kel_geometry::Point* out = points.data() + first;
  // OGR writes each ordinate straight into the Point array, stepping a whole Point from one x, y
  // or z to the next.
  constexpr int stride = sizeof(kel_geometry::Point);
  const int read = OGR_G_GetPoints(geometry, &out->x, stride, &out->y, stride, &out->z, stride);
  // A geometry without z leaves the z slots as they were.
  if (!OGR_G_Is3D(geometry)) {
    for (std::size_t i = first; i < points.size(); ++i) points[i].z = 0.0;
  }
  // Slots that OGR did not fill are dropped: with first 3, count 5 and read 4 the list ends at 7
  // points.
  points.resize(first + static_cast<std::size_t>(std::clamp(read, 0, count)));
}

std::vector<kel_geometry::Point> collect_chained_points(OGRGeometryH geometry) {
  std::vector<kel_geometry::Point> points;
  points.reserve(4);
  const int parts = OGR_G_GetGeometryCount(geometry);
  if (parts <= 0) {
    append_points(geometry, points);
    return points;
  }
  // Opens one level only. A polygon yields its rings end to end with no mark between them, but a
  // multipolygon's polygons have no points of their own and add nothing.
  for (int i = 0; i < parts; ++i) append_points(OGR_G_GetGeometryRef(geometry, i), points);
  return points;
}

bool has_nested_parts(OGRGeometryH geometry) {
  const int parts = OGR_G_GetGeometryCount(geometry);
  for (int i = 0; i < parts; ++i) {
    if (OGR_G_GetGeometryCount(OGR_G_GetGeometryRef(geometry, i)) > 0) return true;
  }
  return false;
}

std::vector<OGRGeometryH> single_parts(OGRGeometryH geometry) {
  // Flattening drops the z and m flags, so a 3D multipolygon matches too. An empty multipolygon
  // gives an empty list, any other geometry gives itself.
  if (wkbFlatten(OGR_G_GetGeometryType(geometry)) != wkbMultiPolygon) return {geometry};
  std::vector<OGRGeometryH> polygons;
  const int count = OGR_G_GetGeometryCount(geometry);
  polygons.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int index = 0; index < count; ++index) {
    polygons.push_back(OGR_G_GetGeometryRef(geometry, index));
  }
  return polygons;
}

bool is_geometry_collection(OGRGeometryH geometry) {
  return wkbFlatten(OGR_G_GetGeometryType(geometry)) == wkbGeometryCollection;
}

std::vector<OGRGeometryH> collection_members(OGRGeometryH collection) {
  std::vector<OGRGeometryH> members;
  // Collections still to open, each with its members in reverse, so the next member is last; a
  // file nests them as deep as it likes, which a stack of our own takes without recursion.
  std::vector<OGRGeometryH> pending;
  const auto push_members_of = [&pending](OGRGeometryH parent) {
    // For members A, (B, C), D the stack holds D, (B, C), A. A is popped first, then the inner
    // collection puts C and B above D, so the result reads A, B, C, D.
    for (int index = OGR_G_GetGeometryCount(parent) - 1; index >= 0; --index) {
      pending.push_back(OGR_G_GetGeometryRef(parent, index));
    }
  };
  push_members_of(collection);
  while (!pending.empty()) {
    OGRGeometryH member = pending.back();
    pending.pop_back();
    if (is_geometry_collection(member)) {
      push_members_of(member);
    } else {
      members.push_back(member);
    }
  }
  return members;
}

bool is_run_geometry(OGRGeometryH geometry) {
  switch (wkbFlatten(OGR_G_GetGeometryType(geometry))) {
    case wkbPoint:
    case wkbLineString:
    case wkbMultiPoint:
    case wkbMultiLineString:
      return true;
    default:
      return false;
  }
}

}  // namespace kel_parsers::gdal_based
