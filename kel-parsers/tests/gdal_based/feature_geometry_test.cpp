// One feature as one part: the part's kind and its runs of vertices.
#include "kel_parsers/gdal_based/feature_geometry.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::MultiLine;
using kel_geometry::Point;
using kel_geometry::PointSet;
using kel_geometry::Segment;
using kel_geometry::SubdividedGeometry;

// Carries both outputs of one import, so a test can check the result first and only then look into
// the collection.
struct Imported {
  // Stays empty when the importer fails before it asks for a collection, so the tests assert
  // `result` before they dereference this.
  std::optional<SubdividedGeometry> collection;
  std::expected<void, kel_geometry::ErrorReport> result;
};

// Imports the one feature of an in-memory layer, keeping the collection also on failure.
Imported import_feature(const std::string& wkt, GdalGeometryKind class_kind,
                        std::vector<testing::Field> fields = {},
                        std::vector<testing::Value> values = {}) {
  // The layer type is wkbUnknown so that one helper can hold points, lines, polygons or a TIN,
  // whichever the WKT describes.
  Dataset dataset = testing::memory_dataset(
      {{"m", wkbUnknown, std::nullopt, std::move(fields), {{wkt, std::move(values)}}}});
  // Declared after the dataset and so released before it, since the feature comes from a layer
  // that the dataset owns.
  Feature feature = next_feature(GDALDatasetGetLayer(dataset.get(), 0));
  ReaderImportOptions options;
  options.geometry_kind = class_kind;
  Imported imported;
  // The importer gets its collection through this callback. The pointer returned refers into the
  // local `imported`, so it is meant for use during this call only.
  imported.result = import_single_feature(
      feature.get(), "feature", options,
      [&](const kel_geometry::GeometryDescription& description,
          std::vector<kel_geometry::GeometryProperty> properties)
          -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
        imported.collection.emplace(description, std::move(properties));
        return &*imported.collection;
      });
  return imported;
}

// Builds expected segments from pairs of zero-based vertex indices into the part's `points`; {0,
// 1} joins the first vertex to the second.
std::vector<Segment> segments(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> ids) {
  std::vector<Segment> out;
  for (const auto& [a, b] : ids) out.push_back(kel_geometry::new_segment(a, b));
  return out;
}

// With the class kind Undefined, the geometry's own type picks the part. Five vertices in one run
// give four segments, each starting where the last one ended.
TEST(FillLineGeometry, LineStringIsOneChain) {
  Imported imported =
      import_feature("LINESTRING (0 0,1 0,2 0,3 0,4 0)", GdalGeometryKind::Undefined);
  ASSERT_TRUE(imported.result.has_value()) << imported.result.error().text();
  const auto& line = std::get<MultiLine>(imported.collection->parts.at(0).kind);
  EXPECT_EQ(line.points.size(), 5u);
  EXPECT_EQ(line.segments, segments({{0, 1}, {1, 2}, {2, 3}, {3, 4}}));
}

TEST(FillLineGeometry, PolygonRingsAreSeparateClosedRuns) {
  // The outer ring fills indices 0 to 4 and the inner one 5 to 8, nine points in all. No segment
  // {4, 5} may appear, as it would tie the two rings together.
  Imported imported = import_feature("POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,4 2,3 4,2 2))",
                                     GdalGeometryKind::MultiLine);
  ASSERT_TRUE(imported.result.has_value());
  const auto& line = std::get<MultiLine>(imported.collection->parts.at(0).kind);
  EXPECT_EQ(line.points.size(), 9u);
  // The closing vertex is kept as a point of its own, equal to point 0, instead of the last
  // segment leading back to index 0.
  EXPECT_EQ(line.points[4], (Point{0, 0, 0}));
  EXPECT_EQ(line.segments, segments({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 6}, {6, 7}, {7, 8}}));
}

TEST(FillLineGeometry, FeatureClassKindDecidesThePart) {
  // A class kind of PointSet overrides the line type: the vertices arrive as bare points, with
  // their Z values kept.
  Imported points = import_feature("LINESTRING Z (0 0 1,1 0 2)", GdalGeometryKind::PointSet);
  ASSERT_TRUE(points.result.has_value());
  EXPECT_EQ(std::get<PointSet>(points.collection->parts.at(0).kind).points,
            (std::vector<Point>{{0, 0, 1}, {1, 0, 2}}));
  // Here the class kind is Undefined, so the multi-point itself leads to a point set, with both
  // members in one part.
  Imported members = import_feature("MULTIPOINT ((1 1),(2 2))", GdalGeometryKind::Undefined);
  ASSERT_TRUE(members.result.has_value());
  EXPECT_EQ(std::get<PointSet>(members.collection->parts.at(0).kind).points.size(), 2u);
}

TEST(FillLineGeometry, ErrorTexts) {
  struct Case {
    std::string wkt;
    GdalGeometryKind class_kind;
    std::string error;
  };
  // The same TIN fails in two ways. With an Undefined class kind it is turned down for its kind,
  // while with PointSet it gets past that check and fails when its vertices are read. An Undefined
  // class kind shows as "None" in the text, a set one as "Some(Tin)".
  const std::vector<Case> cases = {
      {"POINT (1 1)", GdalGeometryKind::MultiLine,
       "GDAL reader found invalid line based geometry (fewer than two points)."},
      {"TIN (((0 0 0,1 0 0,0 1 0,0 0 0)))", GdalGeometryKind::Undefined,
       "The geopackage can only be converted to Pointset, Lineset. (found: Tin vs fc: None)"},
      {"LINESTRING (0 0,1 1)", GdalGeometryKind::Tin,
       "The geopackage can only be converted to Pointset, Lineset. (found: MultiLine vs fc: "
       "Some(Tin))"},
      // A multi-polygon's polygons are read as polygons are, a collection's members are not.
      {"GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)))", GdalGeometryKind::MultiLine,
       "GDAL reader cannot read a geometry of type Geometry Collection"},
      {"TIN (((0 0 0,1 0 0,0 1 0,0 0 0)))", GdalGeometryKind::PointSet,
       "GDAL reader cannot read a geometry of type 3D TIN"},
      {"LINESTRING EMPTY", GdalGeometryKind::Undefined,
       "GDAL file contains no compatible points. Cannot upload."},
  };
  for (const Case& c : cases) {
    Imported imported = import_feature(c.wkt, c.class_kind);
    // This must be an ASSERT, since calling `error()` on a result that holds a value is undefined
    // behaviour.
    ASSERT_FALSE(imported.result.has_value()) << c.wkt;
    EXPECT_EQ(imported.result.error().text(), c.error);
  }
}

TEST(ReadFeatureFields, FieldsThatDoNotConvertAreLeftOut) {
  // The string "red" has no numeric value, so `colorval` is dropped while `depth` stays; a field
  // that does not convert does not fail the import.
  Imported imported =
      import_feature("POINT (1 1)", GdalGeometryKind::Undefined,
                     {{"colorval", OFTString}, {"depth", OFTReal}}, {std::string("red"), 12.0});
  ASSERT_TRUE(imported.result.has_value());
  const kel_geometry::AttributeList expected = {
      {kel_geometry::AttributeKey::custom("depth"), 12.0}};
  EXPECT_EQ(imported.collection->header.attributes, expected);
  // The name is the one passed to `import_single_feature`, not a value from the feature's fields.
  EXPECT_EQ(imported.collection->header.name, "feature");
  // The part takes its attributes from the collection's.
  EXPECT_EQ(std::get<PointSet>(imported.collection->parts.at(0).kind).header.attributes, expected);
}

}  // namespace
}  // namespace kel_parsers::gdal_based
