/*
 * Builds small parts from points and vertex indices and checks how they are joined, refused or
 * kept, then does the same for a header and for typed property columns. A successful push returns
 * the index of the new element, so results are compared with 0, 1 and 2. A refused push returns an
 * error text and leaves the container at its old size.
 */
#include "kel_geometry/geometry_kinds.hpp"

#include <gtest/gtest.h>

namespace kel_geometry {
namespace {

const Point A{0, 0, 0}, B{1, 0, 0}, C{2, 0, 0}, D{3, 0, 0};

// Valid indices are 0 to 3. Segments go straight into the vector instead of through push_segment,
// so a test can also hand over an index that has no point.
MultiLine line_of(std::vector<std::pair<std::uint64_t, std::uint64_t>> segments) {
  MultiLine line;
  line.points = {A, B, C, D};
  for (const auto& [s, e] : segments) line.segments.push_back(new_segment(s, e));
  return line;
}

TEST(MultilineToLinestrings, FollowsSegmentsByVertexIndex) {
  using Strings = std::vector<std::vector<Point>>;
  struct Case {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> segments;
    Strings expected;
  };
  // A segment extends the current string when its start index equals the end index of the one
  // before; otherwise a new string begins. {0, 3} after {1, 2} starts over because 0 is not 2,
  // giving A B C and A D. Going back over a vertex is allowed, as in B A B, and no segments give
  // no strings rather than one empty string.
  const Case cases[] = {
      {{{0, 1}, {1, 2}, {2, 3}}, {{A, B, C, D}}},
      {{{0, 1}, {2, 3}}, {{A, B}, {C, D}}},
      {{{0, 1}, {1, 2}, {0, 3}}, {{A, B, C}, {A, D}}},
      {{{1, 0}, {0, 1}}, {{B, A, B}}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    const auto strings = multiline_to_linestrings(line_of(c.segments));
    ASSERT_TRUE(strings);
    EXPECT_EQ(*strings, c.expected);
  }
}

TEST(MultilineToLinestrings, EqualCoordinatesUnderDifferentIndicesDoNotJoin) {
  MultiLine line;
  line.points = {A, B, B, C};
  // Points 1 and 2 have the same coordinates, but the first segment ends at index 1 and the second
  // starts at index 2, so two strings remain.
  line.segments = {new_segment(0, 1), new_segment(2, 3)};
  EXPECT_EQ(multiline_to_linestrings(line).value().size(), 2u);
}

TEST(MultilineToLinestrings, AnIndexOutsideThePointsIsAnError) {
  // Four points allow indices up to 3. The valid first segment does not rescue the call: the
  // result is an error, not a partial list.
  const auto strings = multiline_to_linestrings(line_of({{0, 1}, {1, 4}}));
  ASSERT_FALSE(strings);
  EXPECT_EQ(strings.error().text(), "Vertex index 4 is outside the 4 points of the part");
}

TEST(Primitives, KeepTheirIndexOrder) {
  const auto t = new_tetrahedron(4, 3, 2, 1);
  // begin() and end() come from two calls, so both slices must view the storage of t itself.
  EXPECT_EQ(std::vector<std::uint64_t>(array4_as_slice(t).begin(), array4_as_slice(t).end()),
            (std::vector<std::uint64_t>{4, 3, 2, 1}));
  const auto tri = new_triangle(2, 0, 1);
  EXPECT_EQ(array3_as_slice(tri)[0], 2u);
  EXPECT_EQ(array2_as_slice(new_segment(5, 6)).size(), 2u);
}

TEST(Primitives, PushedPrimitivesMustNameExistingPoints) {
  Tin tin;
  EXPECT_EQ(push_vertex(tin.points, A), 0u);
  EXPECT_EQ(push_vertex(tin.points, B), 1u);
  EXPECT_EQ(push_vertex(tin.points, C), 2u);
  EXPECT_EQ(push_triangle(tin, new_triangle(0, 1, 2)), 0u);
  // Index 3 equals the number of points, the first value out of range.
  const auto rejected = push_triangle(tin, new_triangle(0, 1, 3));
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().text(), "Vertex index 3 is outside the 3 points of the part");
  EXPECT_EQ(tin.triangles.size(), 1u);

  Tetrahedral mesh;
  // Without points even index 0 is out of range.
  EXPECT_FALSE(push_tetrahedron(mesh, new_tetrahedron(0, 0, 0, 0)));
  MultiLine line;
  push_vertex(line.points, A);
  // Only the range matters here: a segment may start and end at the same vertex.
  EXPECT_EQ(push_segment(line, new_segment(0, 0)), 0u);
}

TEST(GeometryHeader, CopiesTheSourceAndTakesThePropertiesOver) {
  GeometryDescription source;
  source.description_name = "Horizon";
  source.description_origin = {1, 2, 3};
  source.description_attributes = {{AttributeKey::oname(), std::string("H1")}};
  source.description_z_axis_type = ZAxisType::Temporal;
  const auto header =
      new_geometry_header(source, {new_geometry_property("depth", PropertyType::Float64)});
  EXPECT_EQ(header.name, "Horizon");
  EXPECT_EQ(header.origin, (Point{1, 2, 3}));
  EXPECT_EQ(header.attributes, source.description_attributes);
  EXPECT_EQ(header.z_axis_type, ZAxisType::Temporal);
  ASSERT_EQ(header.properties.size(), 1u);
  EXPECT_EQ(header.properties[0].name, "depth");
}

TEST(PropertyColumns, AppendValuesOfTheirOwnTypeWithMissingMarks) {
  auto ints = new_property_data(PropertyType::Int);
  EXPECT_EQ(push_property_value(ints, property_value_int(5)), 0u);
  // A missing value still takes a row, stored as 0 with its mark set, so values and marks stay
  // aligned by row.
  EXPECT_EQ(push_property_value(ints, property_value_int(std::nullopt)), 1u);
  EXPECT_EQ(std::get<NumericColumn<std::int64_t>>(ints),
            (NumericColumn<std::int64_t>{{5, 0}, {false, true}}));

  auto floats = new_property_data(PropertyType::Float32);
  EXPECT_EQ(push_property_value(floats, property_value_float32(std::nullopt)), 0u);
  EXPECT_EQ(std::get<NumericColumn<float>>(floats).values, std::vector<float>{0.0f});

  auto texts = new_property_data(PropertyType::String);
  EXPECT_EQ(push_property_value(texts, property_value_string(std::nullopt)), 0u);
  EXPECT_EQ(push_property_value(texts, property_value_string("a")), 1u);
  EXPECT_EQ(property_len(texts), 2u);

  auto vectors = new_property_data(PropertyType::VecBool);
  EXPECT_EQ(push_property_value(
                vectors, PropertyValue(std::in_place_index<8>, std::vector<bool>{true, false})),
            0u);
  EXPECT_EQ(property_type(vectors), PropertyType::VecBool);
}

TEST(PropertyColumns, AValueOfAnotherTypeIsAMismatchAndChangesNothing) {
  auto column = new_property_data(PropertyType::Float64);
  // Not even a float to double conversion is made; the types must match exactly.
  const auto pushed = push_property_value(column, property_value_float32(1.0f));
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().text(), "Missmatch between property type and values");
  EXPECT_EQ(property_len(column), 0u);
}

TEST(PropertyTypes, CodesMatchTheColumnAndValueOrder) {
  // Building a column from each code and asking for its type back would expose a column order that
  // differs from the enum.
  for (std::uint8_t code = 0; code <= 8; ++code) {
    const auto type = static_cast<PropertyType>(code);
    EXPECT_EQ(property_type(new_property_data(type)), type);
  }
  EXPECT_EQ(property_type(property_value_bool(true)), PropertyType::Bool);
}

}  // namespace
}  // namespace kel_geometry
