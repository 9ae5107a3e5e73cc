// Reading vertices out of OGR geometries in bulk.
#include "kel_parsers/gdal_based/geometry_points.hpp"

#include <algorithm>

namespace kel_parsers::gdal_based {

void append_points(OGRGeometryH geometry, std::vector<kel_geometry::Point>& points) {
  const int count = OGR_G_GetPointCount(geometry);
  if (count <= 0) return;
  const std::size_t first = points.size();
  points.resize(first + static_cast<std::size_t>(count));
  kel_geometry::Point* out = points.data() + first;
  constexpr int stride = sizeof(kel_geometry::Point);
  const int read = OGR_G_GetPoints(geometry, &out->x, stride, &out->y, stride, &out->z, stride);
  // A geometry without z leaves the z slots as they were.
  if (!OGR_G_Is3D(geometry)) {
    for (std::size_t i = first; i < points.size(); ++i) points[i].z = 0.0;
  }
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

}  // namespace kel_parsers::gdal_based
