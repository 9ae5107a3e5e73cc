// What the fuzz targets of mesh-building readers check of every part they get: each element
// names a point of its own part. A broken rule stops the run where the fuzzer sees it.
#pragma once

#include <cstddef>
#include <optional>
#include <variant>

#include "kel_geometry/subdivided_geometry.hpp"

namespace fuzz_checks {

template <typename Elements>
void check_indices(const Elements& elements, std::size_t point_count) {
  for (const auto& element : elements) {
    for (const auto index : element.indices) {
      if (index >= point_count) __builtin_trap();
    }
  }
}

// Checks a point set, TIN, multi-line or tetrahedral part and gives its number of points; none
// for any other kind.
inline std::optional<std::size_t> checked_point_count(const kel_geometry::GeometryPart& part) {
  if (const auto* points = std::get_if<kel_geometry::PointSet>(&part.kind)) {
    return points->points.size();
  }
  if (const auto* tin = std::get_if<kel_geometry::Tin>(&part.kind)) {
    check_indices(tin->triangles, tin->points.size());
    return tin->points.size();
  }
  if (const auto* line = std::get_if<kel_geometry::MultiLine>(&part.kind)) {
    check_indices(line->segments, line->points.size());
    return line->points.size();
  }
  if (const auto* mesh = std::get_if<kel_geometry::Tetrahedral>(&part.kind)) {
    check_indices(mesh->tetrahedra, mesh->points.size());
    return mesh->points.size();
  }
  return std::nullopt;
}

}  // namespace fuzz_checks
