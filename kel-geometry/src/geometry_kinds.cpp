// Headers, primitives and the line strings of a multi-line.
#include "kel_geometry/geometry_kinds.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kel_geometry {
namespace {

// Indices come from files: a primitive must only name points the part holds.
std::expected<void, ErrorReport> check_indices(std::span<const std::uint64_t> indices,
                                               std::size_t point_count) {
  // Stops at the first bad index, so the message names that one only. An empty list passes.
  for (const std::uint64_t index : indices) {
    // Indices count from 0: with 3 points, 2 is the last valid index and 3 is refused.
    if (index >= point_count) {
      return std::unexpected(ErrorReport::message(
          fmt::format("Vertex index {} is outside the {} points of the part", index, point_count)));
    }
  }
  return {};
}

// Shared by segments, triangles and tetrahedra, which all have an indices member. The check comes
// before the push, so a refused primitive leaves the list unchanged.
template <typename Primitive>
std::expected<std::uint64_t, ErrorReport> push_checked(std::vector<Primitive>& primitives,
                                                       const Primitive& primitive,
                                                       std::size_t point_count) {
  if (auto checked = check_indices(primitive.indices, point_count); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  primitives.push_back(primitive);
  // The position of the new primitive: the first one pushed gets 0.
  return primitives.size() - 1;
}

}  // namespace

GeometryHeader new_geometry_header(const GeometrySource& source,
                                   std::vector<GeometryProperty> properties) {
  return GeometryHeader{source.origin(), source.name(), std::move(properties), source.attributes(),
                        source.z_axis_type()};
}

Segment new_segment(std::uint64_t a, std::uint64_t b) {
  return Segment{{a, b}};
}

Triangle new_triangle(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  return Triangle{{a, b, c}};
}

Tetrahedron new_tetrahedron(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  return Tetrahedron{{a, b, c, d}};
}

// The span looks into the segment itself and must not outlive it. The same holds for the triangle
// and tetrahedron versions below.
std::span<const std::uint64_t> array2_as_slice(const Segment& segment) {
  return segment.indices;
}

std::span<const std::uint64_t> array3_as_slice(const Triangle& triangle) {
  return triangle.indices;
}

std::span<const std::uint64_t> array4_as_slice(const Tetrahedron& tetrahedron) {
  return tetrahedron.indices;
}

// Equal points are not merged: pushing the same point twice gives two indices.
std::uint64_t push_vertex(std::vector<Point>& points, const Point& point) {
  points.push_back(point);
  return points.size() - 1;
}

// The points a segment names must already be in the line, since the check uses the current point
// count.
std::expected<std::uint64_t, ErrorReport> push_segment(MultiLine& line, const Segment& segment) {
  return push_checked(line.segments, segment, line.points.size());
}

std::expected<std::uint64_t, ErrorReport> push_triangle(Tin& tin, const Triangle& triangle) {
  return push_checked(tin.triangles, triangle, tin.points.size());
}

std::expected<std::uint64_t, ErrorReport> push_tetrahedron(Tetrahedral& mesh,
                                                           const Tetrahedron& tetrahedron) {
  return push_checked(mesh.tetrahedra, tetrahedron, mesh.points.size());
}

// Skips the index check, so triangles can be added before their points. Call check_triangles once
// the points are in.
std::uint64_t append_triangle(Tin& tin, const Triangle& triangle) {
  tin.triangles.push_back(triangle);
  return tin.triangles.size() - 1;
}

std::expected<void, ErrorReport> check_triangles(const Tin& tin) {
  for (const Triangle& triangle : tin.triangles) {
    if (auto checked = check_indices(triangle.indices, tin.points.size()); !checked) {
      return checked;
    }
  }
  return {};
}

// Joins a segment to the current string only when it starts where the one before it ended.
// Segments (0,1), (1,2), (4,5) give the strings 0-1-2 and 4-5. Order matters: (0,1), (2,3), (1,2)
// gives three strings.
std::expected<std::vector<std::vector<Point>>, ErrorReport> multiline_to_linestrings(
    const MultiLine& line) {
  std::vector<std::vector<Point>> strings;
  std::optional<std::uint64_t> previous_end;
  for (const Segment& segment : line.segments) {
    if (auto checked = check_indices(segment.indices, line.points.size()); !checked) {
      return std::unexpected(std::move(checked.error()));
    }
    const auto [start, end] = segment.indices;
    // For the first segment previous_end is empty and differs from any start, so a string is
    // always opened before strings.back() is used.
    if (previous_end != start) strings.push_back({line.points[start]});
    strings.back().push_back(line.points[end]);
    previous_end = end;
  }
  return strings;
}

}  // namespace kel_geometry
