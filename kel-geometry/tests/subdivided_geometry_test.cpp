/*
 * Drives a collection of geometry parts the way a reader would: create a part, then push points,
 * primitives and values into it. Pushes go to the part created last, so the order of calls decides
 * where data ends up. New parts take their header from the collection, with its current name, its
 * attributes and empty columns for its properties. Several tests call through a GeometryCollection
 * reference to cover that interface. Failure cases also check that no half-made part is left
 * behind.
 */
#include "kel_geometry/subdivided_geometry.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kel_geometry {
namespace {

// The origin is fixed at a recognizable {5, 6, 7}, so a test can tell that a part took it over
// from the collection.
GeometryDescription described(std::string name, AttributeList attributes = {}) {
  GeometryDescription source;
  source.description_name = std::move(name);
  source.description_origin = {5, 6, 7};
  source.description_attributes = std::move(attributes);
  return source;
}

GridOrientation unit_axes() {
  // value() would throw if the axes were refused; perpendicular unit vectors are accepted.
  return new_grid_orientation({1, 0, 0}, {0, 1, 0}, {0, 0, 1}).value();
}

std::vector<std::string> kinds_of(const SubdividedGeometry& collection) {
  std::vector<std::string> kinds;
  for (const auto& part : collection.parts) kinds.emplace_back(part_kind_name(part));
  return kinds;
}

TEST(SubdividedGeometry, KeepsPartsInCreationOrder) {
  SubdividedGeometry collection(described("A"), {});
  // With no parts yet there is nothing to point at, so the result is null rather than an error.
  EXPECT_EQ(last_part_mut(collection), nullptr);
  ASSERT_TRUE(collection.create_tin({}));
  // A second part of the same kind is a new part; the two are not merged.
  ASSERT_TRUE(collection.create_tin({}));
  ASSERT_TRUE(collection.create_pointset({}));
  EXPECT_EQ(kinds_of(collection), (std::vector<std::string>{"Tin", "Tin", "PointSet"}));
  ASSERT_NE(last_part_mut(collection), nullptr);
  EXPECT_TRUE(std::holds_alternative<PointSet>(last_part_mut(collection)->kind));
}

TEST(SubdividedGeometry, PartsInheritTheCollectionAttributes) {
  const AttributeList collection_attributes{{AttributeKey::color(), color_white()},
                                            {AttributeKey::oname(), std::string("A")}};
  struct Case {
    AttributeList given;
    AttributeList expected;
  };
  // The part's own attributes come first and keep their order; those it lacks are appended from
  // the collection. An entry given as AttributeNotSet counts as lacking and is filled where it
  // stands, so oname becomes A ahead of id. A value that is set, like B, wins over the
  // collection's.
  const Case cases[] = {
      {{{AttributeKey::oname(), AttributeNotSet{}}, {AttributeKey::id(), std::int64_t{1}}},
       {{AttributeKey::oname(), std::string("A")},
        {AttributeKey::id(), std::int64_t{1}},
        {AttributeKey::color(), color_white()}}},
      {{{AttributeKey::oname(), std::string("B")}},
       {{AttributeKey::oname(), std::string("B")}, {AttributeKey::color(), color_white()}}},
      {{}, collection_attributes},
  };
  for (const auto& c : cases) {
    SubdividedGeometry collection(described("A", collection_attributes), {});
    ASSERT_TRUE(collection.create_pointset(c.given));
    EXPECT_EQ(std::get<PointSet>(collection.parts.back().kind).header.attributes, c.expected);
    // Merging must not write back into the collection, or later parts would inherit from earlier
    // ones.
    EXPECT_EQ(collection.header.attributes, collection_attributes);
  }
}

TEST(SubdividedGeometry, RenamingAffectsOnlyPartsCreatedLater) {
  SubdividedGeometry collection(described("A"), {});
  ASSERT_TRUE(collection.create_multi_line({}));
  // The name is copied when a part is created, so the first line keeps A. Only the name changes:
  // the second line still has the collection's origin.
  set_part_name(collection, "B");
  ASSERT_TRUE(collection.create_multi_line({}));
  EXPECT_EQ(std::get<MultiLine>(collection.parts[0].kind).header.name, "A");
  EXPECT_EQ(std::get<MultiLine>(collection.parts[1].kind).header.name, "B");
  EXPECT_EQ(std::get<MultiLine>(collection.parts[1].kind).header.origin, (Point{5, 6, 7}));
}

TEST(SubdividedGeometry, PropertyValuesStayInTheirOwnPart) {
  SubdividedGeometry collection(described("A"),
                                {new_geometry_property("depth", PropertyType::Float64)});
  ASSERT_TRUE(collection.create_pointset({}));
  ASSERT_TRUE(collection.create_pointset({}));
  // The first argument picks the property, and the returned number is the row in that property's
  // column of the last part.
  EXPECT_EQ(collection.add_property_value(0, property_value_float64(12.5)), 0u);
  EXPECT_EQ(collection.add_property_value(0, property_value_float64(std::nullopt)), 1u);

  EXPECT_EQ(property_len(part_properties(collection.parts[1])[0].data), 2u);
  EXPECT_EQ(property_len(part_properties(collection.parts[0])[0].data), 0u);
  // The collection's own columns only describe the properties and stay empty.
  EXPECT_EQ(property_len(collection.header.properties[0].data), 0u);

  // One property exists, so 1 is the first index without a column.
  const auto unknown = collection.add_property_value(1, property_value_float64(1.0));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "Desired property was not found");
  const auto mismatch = collection.add_property_value(0, property_value_int(1));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text(), "Missmatch between property type and values");
}

TEST(SubdividedGeometry, ARunOfFloat32ValuesIsAddedAsEachValueAlone) {
  SubdividedGeometry memory(described("A"),
                            {new_geometry_property("amplitude", PropertyType::Float32),
                             new_geometry_property("depth", PropertyType::Float64)});
  GeometryCollection& collection = memory;
  ASSERT_TRUE(collection.create_pointset({}));
  // A missing value goes in first, so the run has to be appended from row 1 and its marks kept in
  // step with the existing one.
  ASSERT_EQ(collection.add_property_value(0, property_value_float32(std::nullopt)), 0u);
  // Negative zero and 3e-40, which is below the smallest normal float, would show a copy that
  // rounds, flushes or normalizes values.
  const std::vector<float> run{1.5f, -0.0f, 3e-40f};
  ASSERT_TRUE(collection.add_float32_values(0, run));
  ASSERT_TRUE(collection.add_float32_values(0, {}));
  // Rows so far are one missing value, three from the run and none from the empty run, so this one
  // lands in row 4.
  EXPECT_EQ(collection.add_property_value(0, property_value_float32(2.0f)), 4u);
  const auto& column = std::get<NumericColumn<float>>(part_properties(memory.parts[0])[0].data);
  EXPECT_EQ(column.missing, (std::vector<bool>{true, false, false, false, false}));
  ASSERT_EQ(column.values.size(), 5u);
  // -0.0f == 0.0f holds, so only the sign bit can tell whether the value was kept.
  EXPECT_TRUE(std::signbit(column.values[2]));
  EXPECT_EQ(column.values[3], 3e-40f);

  const auto unknown = collection.add_float32_values(2, run);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().text(), "Desired property was not found");
  const auto mismatch = collection.add_float32_values(1, run);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().text(), "Missmatch between property type and values");
  // The mismatch is found before anything is stored, so the depth column is still empty.
  EXPECT_EQ(property_len(part_properties(memory.parts[0])[1].data), 0u);
}

TEST(SubdividedGeometry, FillsTheLastPartThroughTheCollectionInterface) {
  SubdividedGeometry memory(described("nav"), {});
  GeometryCollection& collection = memory;
  // A point needs a part to go into, so pushing before the first create call is an error.
  const auto empty = collection.push_point({0, 0, 0});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "The collection is empty.");

  ASSERT_TRUE(collection.create_multi_line({}));
  EXPECT_EQ(collection.push_point({0, 0, 0}), 0u);
  EXPECT_EQ(collection.push_point({1, 0, 0}), 1u);
  EXPECT_EQ(collection.push_segment(new_segment(0, 1)), 0u);
  // Two points exist, so index 2 is refused at once. Segments are checked when pushed, unlike the
  // triangles of a Tin in the next test.
  EXPECT_FALSE(collection.push_segment(new_segment(1, 2)));
  // The kind of the last part must fit the primitive; the error names that kind.
  const auto wrong = collection.push_triangle(new_triangle(0, 1, 1));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(),
            "Cannot push a triangle into the last part, which is a MultiLine");

  const auto& line = std::get<MultiLine>(memory.parts.back().kind);
  EXPECT_EQ(multiline_to_linestrings(line).value(),
            (std::vector<std::vector<Point>>{{{0, 0, 0}, {1, 0, 0}}}));
}

TEST(SubdividedGeometry, TinTrianglesMayComeBeforeTheirPointsAndAreCheckedWhenThePartIsDone) {
  SubdividedGeometry collection(described("mesh"), {});
  ASSERT_TRUE(collection.create_tin({}));
  // No point exists yet, but the push is accepted: through the collection, triangle indices are
  // checked only when the part is completed.
  EXPECT_EQ(collection.push_triangle(new_triangle(0, 1, 2)), 0u);
  EXPECT_EQ(collection.push_triangle(new_triangle(2, 1, 3)), 1u);
  for (const Point& p : std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) {
    ASSERT_TRUE(collection.push_point(p));
  }
  // Triangle 1 names a fourth point that never came.
  const auto incomplete = collection.complete_last_part();
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().text(), "Vertex index 3 is outside the 3 points of the part");
  // Creating another part completes the last one first, so the same error comes back and no part
  // is added.
  const auto next = collection.create_pointset({});
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().text(), "Vertex index 3 is outside the 3 points of the part");
  EXPECT_EQ(kinds_of(collection), (std::vector<std::string>{"Tin"}));

  // The failed check leaves the part open, and the fourth point makes index 3 valid.
  ASSERT_TRUE(collection.push_point({1, 1, 0}));
  EXPECT_TRUE(collection.complete_last_part());
  ASSERT_TRUE(collection.create_pointset({}));
  const auto& tin = std::get<Tin>(collection.parts[0].kind);
  EXPECT_EQ(tin.triangles, (std::vector<Triangle>{new_triangle(0, 1, 2), new_triangle(2, 1, 3)}));
  // A part that has received nothing can be completed too.
  EXPECT_TRUE(collection.complete_last_part());
}

TEST(SubdividedGeometry, VoxetsKeepWhatTheyAreGiven) {
  SubdividedGeometry collection(described("grid"), {});
  // The box has 2 x 1 x 1 = 2 nodes, matching the two flag bytes and two elevations given below.
  const GridBound bound{{0, 0, 0}, {2, 1, 1}};
  auto flags = new_region_flags({"r"}, 1).value();
  ASSERT_TRUE(push_region_flag_data(flags, {1, 0}));
  ASSERT_TRUE(collection.create_voxet(bound, unit_axes(), flags, ElevationGrid{}, {}));
  EXPECT_EQ(collection.push_elevation(3.0).value(), 0u);
  EXPECT_EQ(collection.push_elevation(std::nullopt).value(), 1u);
  const auto& voxet = std::get<Voxet>(collection.parts.back().kind);
  EXPECT_EQ(voxet.bound, bound);
  EXPECT_EQ(voxet.orientation, unit_axes());
  EXPECT_EQ(voxet.region_flags, flags);
  EXPECT_EQ(voxet.elevation->missing, (std::vector<bool>{false, true}));

  ASSERT_TRUE(collection.create_voxet(bound, unit_axes(), std::nullopt, std::nullopt, {}));
  EXPECT_TRUE(collection.reserve_elevations(10));
  // The call succeeds but holds no index, because this voxet was made without an elevation grid.
  // The reservation before it passes as well and does not create one.
  EXPECT_EQ(collection.push_elevation(3.0).value(), std::nullopt);
  EXPECT_FALSE(std::get<Voxet>(collection.parts.back().kind).elevation);
}

TEST(SubdividedGeometry, SGridsStartEmptyWithRoomForTheirNodes) {
  SubdividedGeometry collection(described("sgrid"), {});
  // The headers describe faces to expect, but do not create them: split_faces is still empty after
  // creation.
  const std::vector<SplitFaceHeader> headers{new_split_face_header(true, "a", 3),
                                             new_split_face_header(false, "b", 1),
                                             new_split_face_header(true, "c", 0)};
  ASSERT_TRUE(collection.create_sgrid(GridBound{{0, 0, 0}, {3, 4, 5}}, std::nullopt, true, headers,
                                      PropertyAlignment::CellAligned, {}));
  const auto& grid = std::get<SGrid>(collection.parts.back().kind);
  EXPECT_TRUE(grid.points.empty());
  // 3 x 4 x 5 nodes make 60, and the room is reserved before the first point arrives.
  EXPECT_GE(grid.points.capacity(), 60u);
  EXPECT_TRUE(grid.split_faces.empty());
  EXPECT_EQ(grid.node_flags->flag_esize(), 4u);

  EXPECT_EQ(collection.push_sgrid_point({1, 2, 3}), 0u);
  // The first lookup creates the face, so index 0 exists for the next call while index 1 does not.
  EXPECT_EQ(collection.split_face_index(3, true, "a"), 0u);
  EXPECT_EQ(collection.add_sgrid_cell_face(0, 5, FaceOrientation::UMinus), true);
  EXPECT_EQ(collection.add_sgrid_cell_face(1, 5, FaceOrientation::UMinus), false);
  EXPECT_EQ(collection.add_sgrid_node_flags(std::vector<std::uint8_t>(4, 0)).value(), 0u);
  EXPECT_EQ(collection.add_sgrid_split_node({3, {}}).value(), (SplitNodeAdded{3, 1}));
}

TEST(SubdividedGeometry, AFailedSGridAddsNothing) {
  SubdividedGeometry collection(
      described("sgrid"),
      {new_geometry_property("facies", PropertyType::Int, PropertyAlignment::CellAligned)});
  ASSERT_TRUE(collection.create_pointset({}));
  // The property is cell-aligned and the grid is asked to be point-aligned, so creation fails.
  const auto failed = collection.create_sgrid(GridBound{{0, 0, 0}, {2, 2, 2}}, std::nullopt, false,
                                              {}, PropertyAlignment::PointAligned, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(),
            "Expected SGrid property alignment does not match property alignments.");
  // The earlier point set is still the only and last part.
  EXPECT_EQ(kinds_of(collection), std::vector<std::string>{"PointSet"});

  constexpr auto big = std::numeric_limits<std::int64_t>::max();
  // The node count would be about 2^189, so creation has to return an error instead of wrapping or
  // trying to reserve that much.
  const auto overflow = collection.create_sgrid(GridBound{{0, 0, 0}, {big, big, big}}, std::nullopt,
                                                false, {}, PropertyAlignment::CellAligned, {});
  ASSERT_FALSE(overflow);
  EXPECT_EQ(collection.parts.size(), 1u);

  // Earlier failures do not block the collection: the same property fits once the alignment
  // agrees.
  ASSERT_TRUE(collection.create_sgrid(GridBound{{0, 0, 0}, {2, 2, 2}}, std::nullopt, false, {},
                                      PropertyAlignment::CellAligned, {}));
}

TEST(PartProperties, ReachIntoTheFirstPartOfANestedCollection) {
  SubdividedGeometry inner(described("inner"), {new_geometry_property("a", PropertyType::Int)});
  // The part holds its own copy of the collection, so the tin below is created through nested.kind
  // and not through inner.
  GeometryPart nested{inner};
  // Properties are looked up in the first inner part, not in the inner header; with no inner part
  // the result is empty even though the header lists a.
  EXPECT_TRUE(part_properties(nested).empty());
  ASSERT_TRUE(std::get<SubdividedGeometry>(nested.kind).create_tin({}));
  ASSERT_EQ(part_properties(nested).size(), 1u);
  EXPECT_EQ(part_properties(nested)[0].name, "a");
  EXPECT_EQ(part_kind_name(nested), "SubdividedGeometry");
}

}  // namespace
}  // namespace kel_geometry
