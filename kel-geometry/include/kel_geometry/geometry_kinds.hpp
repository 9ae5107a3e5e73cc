// The geometry kinds as a reader builds them in memory, and the header every kind carries.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kel_geometry/attributes.hpp"
#include "kel_geometry/cell_faces.hpp"
#include "kel_geometry/error.hpp"
#include "kel_geometry/grid_bounds.hpp"
#include "kel_geometry/grids.hpp"
#include "kel_geometry/node_flags.hpp"
#include "kel_geometry/properties.hpp"
#include "kel_geometry/records.hpp"

namespace kel_geometry {

// Whether the third coordinate is a depth or elevation, or a travel time.
enum class ZAxisType : std::uint8_t { Spatial, Temporal };

// How a reader describes the geometry it is about to build.
class GeometrySource {
 public:
  virtual ~GeometrySource() = default;
  virtual std::string name() const = 0;
  virtual Point origin() const = 0;
  virtual const AttributeList& attributes() const = 0;
  virtual ZAxisType z_axis_type() const = 0;
};

// A plain description for readers that know these values up front.
struct GeometryDescription final : GeometrySource {
  std::string description_name;
  Point description_origin;
  AttributeList description_attributes;
  ZAxisType description_z_axis_type = ZAxisType::Spatial;

  std::string name() const override { return description_name; }
  Point origin() const override { return description_origin; }
  const AttributeList& attributes() const override { return description_attributes; }
  ZAxisType z_axis_type() const override { return description_z_axis_type; }
};

struct GeometryHeader {
  Point origin;
  std::string name;
  std::vector<GeometryProperty> properties;
  AttributeList attributes;
  ZAxisType z_axis_type = ZAxisType::Spatial;
};

GeometryHeader new_geometry_header(const GeometrySource& source,
                                   std::vector<GeometryProperty> properties);

// Vertex indices into the part's own point list; their order matters (a triangle's winding).
struct Segment {
  std::array<std::uint64_t, 2> indices{};
  bool operator==(const Segment&) const = default;
};
struct Triangle {
  std::array<std::uint64_t, 3> indices{};
  bool operator==(const Triangle&) const = default;
};
struct Tetrahedron {
  std::array<std::uint64_t, 4> indices{};
  bool operator==(const Tetrahedron&) const = default;
};

Segment new_segment(std::uint64_t a, std::uint64_t b);
Triangle new_triangle(std::uint64_t a, std::uint64_t b, std::uint64_t c);
Tetrahedron new_tetrahedron(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d);
std::span<const std::uint64_t> array2_as_slice(const Segment& segment);
std::span<const std::uint64_t> array3_as_slice(const Triangle& triangle);
std::span<const std::uint64_t> array4_as_slice(const Tetrahedron& tetrahedron);

struct PointSet {
  std::vector<Point> points;
  GeometryHeader header;
};

struct MultiLine {
  std::vector<Point> points;
  std::vector<Segment> segments;
  GeometryHeader header;
};

struct Tin {
  std::vector<Point> points;
  std::vector<Triangle> triangles;
  GeometryHeader header;
};

struct Tetrahedral {
  std::vector<Point> points;
  std::vector<Tetrahedron> tetrahedra;
  GeometryHeader header;
};

struct Voxet {
  GridBound bound;
  GridOrientation orientation;
  std::optional<RegionFlags> region_flags;
  std::optional<ElevationGrid> elevation;
  GeometryHeader header;
};

struct SGrid {
  GridBound bound;
  // Node positions in the order the reader supplies them.
  std::vector<Point> points;
  std::optional<NodeFlags> node_flags;
  std::optional<RegionFlags> region_flags;
  std::vector<IndexedSplitNode> split_nodes;
  std::vector<SplitFace> split_faces;
  // Shared by every property of the grid.
  PropertyAlignment property_alignment = PropertyAlignment::PointAligned;
  GeometryHeader header;
};

// Appends the point and gives its index, the list length before the push.
std::uint64_t push_vertex(std::vector<Point>& points, const Point& point);

// Append a primitive whose indices all name points of the part, and give its index; an index
// outside the point list is an error and changes nothing.
[[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_segment(MultiLine& line,
                                                                     const Segment& segment);
[[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_triangle(Tin& tin,
                                                                      const Triangle& triangle);
[[nodiscard]] std::expected<std::uint64_t, ErrorReport> push_tetrahedron(
    Tetrahedral& mesh, const Tetrahedron& tetrahedron);

// For TINs whose triangles may come before the points they name: append unchecked, then check
// every triangle once the part is complete, with the refusal of push_triangle.
std::uint64_t append_triangle(Tin& tin, const Triangle& triangle);
[[nodiscard]] std::expected<void, ErrorReport> check_triangles(const Tin& tin);

inline GeometryHeader& as_pointset(PointSet& part) {
  return part.header;
}
inline GeometryHeader& as_voxet(Voxet& part) {
  return part.header;
}
inline GeometryHeader& as_sgrid(SGrid& part) {
  return part.header;
}

// The polylines of a multi-line in segment order: a segment whose start is the previous end
// continues the current line, any other starts a new one. Continuity is by index, not by
// coordinates. A segment index outside the point list is an error.
[[nodiscard]] std::expected<std::vector<std::vector<Point>>, ErrorReport> multiline_to_linestrings(
    const MultiLine& line);

}  // namespace kel_geometry
