// SFS and SFSPLUS test files written from a description, with the parts a reader must build
// from them, derived from the same description by the format's rules (never by a reader): every
// coordinate of a list is a vertex of the part, a line string chains its vertices, a ring gives
// one triangle of its first three or one tetrahedron of its first four coordinates, a net names
// its vertices by position.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kel_geometry/geometry_kinds.hpp"
#include "kel_geometry/properties.hpp"
#include "kel_geometry/subdivided_geometry.hpp"

namespace kel_parsers::sfs::testing {

using kel_geometry::Point;

// The kinds of part a sample can ask for, kept apart from the geometry types themselves so that
// expectations can be written without building a collection.
enum class PartKind : std::uint8_t { PointSet, MultiLine, Tin, Tetrahedral };

struct ExpectedProperty {
  std::string name;
  kel_geometry::PropertyData data;
  bool operator==(const ExpectedProperty&) const = default;
};

// A part in plain form. Each primitive lists 0-based positions in points: two for a segment, three
// for a triangle, four for a tetrahedron; a point set has none. The comparison covers the order of
// points, primitives and properties too, so a reader has to keep the order of the text.
struct ExpectedPart {
  PartKind kind = PartKind::PointSet;
  std::vector<Point> points;
  std::vector<std::vector<std::uint64_t>> primitives;
  std::vector<ExpectedProperty> properties;
  bool operator==(const ExpectedPart&) const = default;
};

// GoogleTest finds this function through the namespace of its argument, so it has to stay beside
// ExpectedPart. Properties are printed with their lengths only: two parts that differ just in
// property values look the same in a failure message.
inline void PrintTo(const ExpectedPart& part, std::ostream* out) {
  *out << "part kind " << static_cast<int>(part.kind) << ", points";
  for (const auto& p : part.points) *out << fmt::format(" ({} {} {})", p.x, p.y, p.z);
  *out << ", primitives";
  for (const auto& primitive : part.primitives)
    *out << fmt::format(" ({})", fmt::join(primitive, " "));
  *out << ", " << part.properties.size() << " properties";
  for (const auto& property : part.properties) {
    *out << " " << property.name << "[" << kel_geometry::property_len(property.data) << "]";
  }
}

// A text together with the parts it must produce. The builders below fill both from the same
// arguments, so the two cannot drift apart.
struct Sample {
  std::string text;
  std::vector<ExpectedPart> parts;
};

// What stands between two items of a list: ", " or, pretty-printed, a comma and a line break.
struct Style {
  std::string comma = ", ";
};

inline std::string coordinate(const Point& p, bool is_3d) {
  // The shortest text that reads back to the same value.
  return is_3d ? fmt::format("{} {} {}", p.x, p.y, p.z) : fmt::format("{} {}", p.x, p.y);
}

// Joins the coordinates without parentheses around them; the callers add as many as their keyword
// needs.
inline std::string coordinates(const std::vector<Point>& points, bool is_3d, const Style& style) {
  std::string text;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) text += style.comma;
    text += coordinate(points[i], is_3d);
  }
  return text;
}

// The result ends in a space in both forms, "tin z " and "tin ", so callers append "(" or EMPTY
// directly.
inline std::string head(std::string_view keyword, bool is_3d) {
  return std::string(keyword) + (is_3d ? " z " : " ");
}

// A 2-D text carries no z, so the expected vertex has z 0 whatever the description says: (1.5,
// -2.5, 3) becomes (1.5, -2.5, 0).
inline Point flat(const Point& p, bool is_3d) {
  return is_3d ? p : Point{p.x, p.y, 0.0};
}

inline std::vector<Point> flat(const std::vector<Point>& points, bool is_3d) {
  std::vector<Point> result;
  for (const auto& p : points) result.push_back(flat(p, is_3d));
  return result;
}

// Appends a chain over the points from `first` on, as a multi-line receives a line string.
inline void add_chain(ExpectedPart& part, const std::vector<Point>& points, bool is_3d) {
  // Taken before any point is added, as the indices count from the start of the part and not of
  // the line. Lines of three and two points give (0 1), (1 2) and then (3 4); nothing joins 2 to
  // 3. A line of one point adds a vertex but no segment.
  const std::uint64_t first = part.points.size();
  for (std::size_t i = 0; i < points.size(); ++i) {
    part.points.push_back(flat(points[i], is_3d));
    if (i > 0) part.primitives.push_back({first + i - 1, first + i});
  }
}

inline Sample point(const Point& p, bool is_3d) {
  return {head("point", is_3d) + "(" + coordinate(p, is_3d) + ")",
          {{PartKind::PointSet, {flat(p, is_3d)}, {}, {}}}};
}

inline Sample multipoint(const std::vector<Point>& points, bool is_3d, const Style& style = {}) {
  std::string text = head("multipoint", is_3d) + "(";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) text += style.comma;
    // Each point has its own parentheses here, unlike the coordinates of a line string.
    text += "(" + coordinate(points[i], is_3d) + ")";
  }
  return {text + ")", {{PartKind::PointSet, flat(points, is_3d), {}, {}}}};
}

inline Sample linestring(const std::vector<Point>& points, bool is_3d, const Style& style = {}) {
  ExpectedPart part{PartKind::MultiLine, {}, {}, {}};
  add_chain(part, points, is_3d);
  return {head("linestring", is_3d) + "(" + coordinates(points, is_3d, style) + ")", {part}};
}

inline Sample multilinestring(const std::vector<std::vector<Point>>& lines, bool is_3d,
                              const Style& style = {}) {
  ExpectedPart part{PartKind::MultiLine, {}, {}, {}};
  std::string text = head("multilinestring", is_3d) + "(";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += style.comma;
    text += "(" + coordinates(lines[i], is_3d, style) + ")";
    // The lines share one part, so each chain starts at the index where the previous one ended.
    add_chain(part, lines[i], is_3d);
  }
  return {text + ")", {part}};
}

using Corners3 = std::array<Point, 3>;
using Corners4 = std::array<Point, 4>;

// A closed ring: the first corner again at its end.
inline std::string triangle_ring(const Corners3& c, bool is_3d, const Style& style) {
  return "(" + coordinates({c[0], c[1], c[2], c[0]}, is_3d, style) + ")";
}

// Each corner becomes a new vertex, even if an equal one exists, so a second triangle gets (3 4 5)
// and never refers back to the first. The index is read before the push, when the size is still
// the position of the new vertex. Works for three and for four corners.
inline void add_corners(ExpectedPart& part, const auto& corners, bool is_3d) {
  std::vector<std::uint64_t> primitive;
  for (const auto& corner : corners) {
    primitive.push_back(part.points.size());
    part.points.push_back(flat(corner, is_3d));
  }
  part.primitives.push_back(primitive);
}

// The repeated corner that closes the ring appears in the text only; the part gets three vertices.
inline Sample triangle(const Corners3& corners, bool is_3d, const Style& style = {}) {
  ExpectedPart part{PartKind::Tin, {}, {}, {}};
  add_corners(part, corners, is_3d);
  return {head("triangle", is_3d) + "(" + triangle_ring(corners, is_3d, style) + ")", {part}};
}

inline Sample tin(const std::vector<Corners3>& triangles, bool is_3d, const Style& style = {}) {
  ExpectedPart part{PartKind::Tin, {}, {}, {}};
  std::string text = head("tin", is_3d) + "(";
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    if (i > 0) text += style.comma;
    // Each triangle is wrapped once more than its ring, so one of them reads "((a, b, c, a))"
    // inside the outer parentheses.
    text += "(" + triangle_ring(triangles[i], is_3d, style) + ")";
    add_corners(part, triangles[i], is_3d);
  }
  return {text + ")", {part}};
}

// Writes one polygon, its outer parentheses included, and adds its tetrahedra to part in the same
// pass. These rings hold just the four corners and are not closed, unlike those of a triangle.
inline std::string rings(const std::vector<Corners4>& tetrahedra, bool is_3d, const Style& style,
                         ExpectedPart& part) {
  std::string text = "(";
  for (std::size_t i = 0; i < tetrahedra.size(); ++i) {
    if (i > 0) text += style.comma;
    const auto& c = tetrahedra[i];
    text += "(" + coordinates({c[0], c[1], c[2], c[3]}, is_3d, style) + ")";
    add_corners(part, c, is_3d);
  }
  return text + ")";
}

inline Sample polygon(const std::vector<Corners4>& tetrahedra, bool is_3d,
                      const Style& style = {}) {
  ExpectedPart part{PartKind::Tetrahedral, {}, {}, {}};
  // rings() also fills part, so this line has to come before part is copied into the result.
  std::string text = head("polygon", is_3d) + rings(tetrahedra, is_3d, style, part);
  return {text, {part}};
}

inline Sample multipolygon(const std::vector<std::vector<Corners4>>& polygons, bool is_3d,
                           const Style& style = {}) {
  // One part takes the tetrahedra of all polygons. {{q1}, {q2, q1}} gives three of them over
  // twelve vertices, with the corners of q1 stored twice.
  ExpectedPart part{PartKind::Tetrahedral, {}, {}, {}};
  std::string text = head("multipolygon", is_3d) + "(";
  for (std::size_t i = 0; i < polygons.size(); ++i) {
    if (i > 0) text += style.comma;
    text += rings(polygons[i], is_3d, style, part);
  }
  return {text + ")", {part}};
}

// A net of 3-D vertices named by 3 (TIN) or 4 (tetrahedra) 0-based indices per tuple.
template <std::size_t N>
inline Sample net(const std::vector<Point>& vertices,
                  const std::vector<std::array<std::uint64_t, N>>& tuples,
                  const Style& style = {}) {
  static_assert(N == 3 || N == 4);
  ExpectedPart part{N == 3 ? PartKind::Tin : PartKind::Tetrahedral, vertices, {}, {}};
  // The first "(" opens the net and the second its vertex list. The index tuples follow inside the
  // first, as in "trianglenet z ((v0, v1, v2), 0 1 2)".
  std::string text = head(N == 3 ? "trianglenet" : "tetrahedronnet", true) + "((" +
                     coordinates(vertices, true, style) + ")";
  for (const auto& tuple : tuples) {
    text += style.comma + fmt::format("{}", fmt::join(tuple, " "));
    // The indices go in unchanged and the vertices are shared, not repeated per tuple. A tuple
    // that names a vertex twice, such as (4 4 0), is still expected as a primitive.
    part.primitives.emplace_back(tuple.begin(), tuple.end());
  }
  return {text + ")", {part}};
}

// An EMPTY geometry is valid text that makes no part, so joining it with others does not shift
// their parts.
inline Sample empty(std::string_view keyword, bool is_3d) {
  return {head(keyword, is_3d) + "EMPTY", {}};
}

// Outermost geometries one after another.
inline Sample join(const std::vector<Sample>& samples, std::string_view between = "\n") {
  Sample joined;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (i > 0) joined.text += between;
    joined.text += samples[i].text;
    joined.parts.insert(joined.parts.end(), samples[i].parts.begin(), samples[i].parts.end());
  }
  return joined;
}

inline std::vector<Point> line_points(int n, double x0) {
  std::vector<Point> points;
  // The steps are exact in binary, so no rounding enters the expected values. With n = 3 and x0 =
  // 10 the points are (10, 5000.5, 0), (11.25, 4999.5, -100.0625) and (12.5, 4998.5, -200.125).
  // The first z is a negative zero, which compares equal to 0.
  for (int i = 0; i < n; ++i) points.push_back({x0 + i * 1.25, 5000.5 - i, -100.0625 * i});
  return points;
}

// One sample of every geometry keyword that makes a part, 2-D and 3-D where both exist; the nets
// (SFSPLUS only) last.
inline std::vector<Sample> geometry_samples(bool with_nets, const Style& style) {
  const Corners3 t1{{{0, 0, 1}, {10, 0, 2}, {0, 10, 3}}};
  const Corners3 t2{{{10, 10, 4}, {20, 10, 5}, {10, 20, 6}}};
  const Corners4 q1{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // Written in 2-D, the first and last corner of this one both become (5, 5, 0), and they must
  // still be two vertices.
  const Corners4 q2{{{5, 5, 5}, {6, 5, 5}, {5, 6, 5}, {5, 5, 6.5}}};
  std::vector<Sample> samples = {
      point({1.5, -2.5, 3}, false),
      point({1.5, -2.5, 3}, true),
      linestring(line_points(3, 10), false, style),
      linestring(line_points(4, 20), true, style),
      multipoint(line_points(3, 30), false, style),
      multipoint(line_points(2, 40), true, style),
      multilinestring({line_points(3, 50), line_points(2, 60)}, false, style),
      multilinestring({line_points(2, 70), line_points(4, 80)}, true, style),
      triangle(t1, false, style),
      triangle(t2, true, style),
      tin({t1, t2}, true, style),
      tin({t2}, false, style),
      polygon({q1, q2}, true, style),
      multipolygon({{q1}, {q2, q1}}, true, style),
      multipolygon({{q2}}, false, style),
  };
  if (with_nets) {
    samples.push_back(net<3>(line_points(5, 90), {{0, 1, 2}, {2, 3, 4}, {4, 4, 0}}, style));
    samples.push_back(net<4>(line_points(5, 95), {{0, 1, 2, 3}, {1, 2, 3, 4}}, style));
  }
  return samples;
}

// One property of a side file: its name and type as written, one field text per vertex of the
// last part, and the values those fields stand for.
struct SideColumn {
  std::string name;
  std::string type_text;
  // Has to be kept in step with values by whoever fills the column; nothing here derives one from
  // the other.
  std::vector<std::string> fields;
  kel_geometry::PropertyData values;
};

// Names line, types line (or the types first), "(", the records separated by ";", ")".
inline std::string side_file_text(const std::vector<SideColumn>& columns,
                                  bool types_first = false) {
  std::string names;
  std::string types;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    names += (k > 0 ? ";" : "") + columns[k].name;
    types += (k > 0 ? ";" : "") + columns[k].type_text;
  }
  std::string text = types_first ? types + "\n" + names + "\n(" : names + "\n" + types + "\n(";
  // The first column sets the number of rows, so the others need at least as many fields.
  const std::size_t rows = columns.empty() ? 0 : columns.front().fields.size();
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
      // A separator goes before each field except the very first, also between records: columns
      // (1.5, 2.5) and (2, 3) give "(1.5;2;2.5;3)".
      if (row > 0 || k > 0) text += ";";
      text += columns[k].fields[row];
    }
  }
  return text + ")\n";
}

// Every part carries the columns; only the last one holds their values.
inline void add_properties(std::vector<ExpectedPart>& parts,
                           const std::vector<SideColumn>& columns) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    for (const auto& column : columns) {
      // The columns are appended in order, and parts before the last get a fresh column of the
      // same type, so names and types match across all parts.
      parts[i].properties.push_back(
          {column.name, i + 1 == parts.size() ? column.values
                                              : kel_geometry::new_property_data(
                                                    kel_geometry::property_type(column.values))});
    }
  }
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Binary mode keeps line breaks as they are on every platform. The temporary stream closes at
  // the end of the statement, so the file can be read right after the call.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The parts of an in-memory collection in the same form.
inline std::vector<ExpectedPart> parts_of(const kel_geometry::SubdividedGeometry& collection) {
  std::vector<ExpectedPart> parts;
  for (const auto& part : collection.parts) {
    ExpectedPart expected;
    // Adds to expected, so it has to run after the assignment in each branch below, which replaces
    // the whole part together with its properties.
    const auto add_header = [&](const kel_geometry::GeometryHeader& header) {
      for (const auto& property : header.properties) {
        expected.properties.push_back({property.name, property.data});
      }
    };
    // The order of points and primitives is taken over as stored, because the comparison depends
    // on it. A new geometry kind needs its own branch here; otherwise it would come out as an
    // empty point set.
    if (const auto* points = std::get_if<kel_geometry::PointSet>(&part.kind)) {
      expected = {PartKind::PointSet, points->points, {}, {}};
      add_header(points->header);
    } else if (const auto* line = std::get_if<kel_geometry::MultiLine>(&part.kind)) {
      expected = {PartKind::MultiLine, line->points, {}, {}};
      for (const auto& s : line->segments)
        expected.primitives.emplace_back(s.indices.begin(), s.indices.end());
      add_header(line->header);
    } else if (const auto* tin = std::get_if<kel_geometry::Tin>(&part.kind)) {
      expected = {PartKind::Tin, tin->points, {}, {}};
      for (const auto& t : tin->triangles)
        expected.primitives.emplace_back(t.indices.begin(), t.indices.end());
      add_header(tin->header);
    } else if (const auto* mesh = std::get_if<kel_geometry::Tetrahedral>(&part.kind)) {
      expected = {PartKind::Tetrahedral, mesh->points, {}, {}};
      for (const auto& t : mesh->tetrahedra)
        expected.primitives.emplace_back(t.indices.begin(), t.indices.end());
      add_header(mesh->header);
    }
    parts.push_back(std::move(expected));
  }
  return parts;
}

}  // namespace kel_parsers::sfs::testing
