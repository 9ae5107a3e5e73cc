// The shapefile collection reader on files written through OGR.
#include "kel_parsers/gdal_based/shapefile_collection.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::AttributeKey;
using kel_geometry::AttributeList;
using kel_geometry::MultiLine;
using kel_geometry::PointSet;
using testing::Layer;

// Three points, and two lines, each kind in a shapefile of its own.
Layer points_layer() {
  // The ids are odd here and even in lines_layer, so an id alone tells which layer and which row a
  // part came from.
  return {"points",
          wkbPoint,
          25832,
          {{"id", OFTInteger}},
          {{"POINT (0 0)", {1}}, {"POINT (1 1)", {3}}, {"POINT (2 2)", {5}}}};
}
Layer lines_layer() {
  // The second line has three vertices and so two segments, which tells it from the first by shape
  // as well as by id.
  return {"lines",
          wkbLineString,
          25832,
          {{"id", OFTInteger}},
          {{"LINESTRING (0 0,1 1)", {2}}, {"LINESTRING (0 0,2 2,3 3)", {4}}}};
}

AttributeList part_attributes(int id) {
  return {{AttributeKey::custom("id"), std::int64_t{id}},
          {AttributeKey::subfeature_kind(), std::string("shp-subfeature")}};
}

// GoogleTest builds a new fixture object for each test, so the files one test leaves in the folder
// cannot be seen by the next. Within a test the folder persists, and a file written again under
// the same name replaces the earlier one.
class Collection : public ::testing::Test {
 protected:
  testing::ImportRun import(std::optional<ReaderImportOptions> options,
                            const std::string& file = "points.shp") {
    // The options go on as they came, so std::nullopt reaches the reader; ImportErrors needs that
    // to see how absent options are refused.
    return testing::run_import(shapefile_collection::import_shapefile_collection, folder_.path(),
                               file, std::move(options));
  }
  std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> header(
      GdalGeometryKind kind, const std::string& file) {
    // The listing is asked for one kind at a time, like the imports, so a test can put the same
    // file and kind to both and compare the outcomes.
    return shapefile_collection::parse_header(folder_.path(), file, new_gdal_header_options(kind));
  }

  testing::TempFolder folder_;
};

TEST_F(Collection, EveryFeatureOfTheWantedKindIsAPart) {
  testing::write_shapefile(folder_ / "points.shp", points_layer());
  testing::write_shapefile(folder_ / "lines.shp", lines_layer());
  // A kind without a feature name selects all matching features: the three rows become three parts
  // of one collection, which carries the layer's name.
  testing::ImportRun points = import(testing::options_of_kind(GdalGeometryKind::PointSet));
  ASSERT_TRUE(points.result.has_value()) << points.error();
  EXPECT_EQ(points.collection->header.name, "points");
  ASSERT_EQ(points.collection->parts.size(), 3u);
  // Parts keep the order of the rows, so index 1 is the point at (1 1) and index 2 the row with id
  // 5. The points were written without a height and come back with z 0.
  EXPECT_EQ(points.part<PointSet>(1).points, (std::vector<kel_geometry::Point>{{1, 1, 0}}));
  EXPECT_EQ(points.part<PointSet>(2).header.attributes, part_attributes(5));

  testing::ImportRun lines =
      import(testing::options_of_kind(GdalGeometryKind::MultiLine), "lines.shp");
  ASSERT_TRUE(lines.result.has_value()) << lines.error();
  ASSERT_EQ(lines.collection->parts.size(), 2u);
  // Part 1 is the line through (0 0), (2 2) and (3 3): three vertices, two segments.
  EXPECT_EQ(lines.part<MultiLine>(1).segments.size(), 2u);
  EXPECT_EQ(lines.part<MultiLine>(0).header.attributes, part_attributes(2));
}

TEST_F(Collection, ImportErrors) {
  // The file does not exist either, so this text also shows that absent options are refused before
  // the missing file is noticed.
  EXPECT_EQ(import(std::nullopt, "missing.shp").error(),
            "Shapefile Collection parser needs options but none were provided.");
  testing::write_shapefile(folder_ / "points.shp", points_layer());
  // The file holds points alone, so with TINs wanted its features are passed over and the import
  // ends with nothing to store, which is an error and not an empty collection.
  EXPECT_EQ(import(testing::options_of_kind(GdalGeometryKind::Tin)).error(),
            "GDAL file contains no compatible points. Cannot upload.");
  // A shapefile keeps a TIN as a multi-patch.
  testing::write_shapefile(
      folder_ / "surfaces.shp",
      {"surfaces", wkbTINZ, std::nullopt, {}, {{"TIN Z (((0 0 0,1 0 0,0 1 0,0 0 0)))", {}}}});
  // Unlike the points above, this feature is of the wanted kind. It is therefore not skipped, and
  // the refusal is about the kind itself.
  EXPECT_EQ(import(testing::options_of_kind(GdalGeometryKind::Tin), "surfaces.shp").error(),
            "The geopackage can only be converted to Pointset, Lineset. Current FC type: Tin");
}

// A geometry collection of lines is a part of the collection's lines, imported with the other
// lines, and skipped as they are where points are wanted; one of no kind, which skipping would
// drop without a word, is refused naming it.
TEST_F(Collection, AGeometryCollectionOfLinesIsAPartAndOneOfNoKindIsRefused) {
  const std::string line = "LINESTRING (0 0,1 1)";
  const std::string collection = "GEOMETRYCOLLECTION (LINESTRING (0 0,1 1),LINESTRING (2 2,3 3))";
  const std::string mixed = "GEOMETRYCOLLECTION (POINT (5 5),LINESTRING (2 2,3 3))";
  // Writes GeoJSON because a shapefile cannot hold geometry collections, and declares the layer
  // wkbUnknown so that plain lines and collections may share it. Each call replaces lines.geojson,
  // so the checks on one set of rows must come before the next call.
  const auto write = [&](std::vector<testing::FeatureRow> rows) {
    testing::write_vector_file(
        folder_ / "lines.geojson", "GeoJSON",
        {{"lines", wkbUnknown, std::nullopt, {{"rank", OFTInteger}}, std::move(rows)}});
  };
  write({{collection, {1}}});
  const testing::ImportRun alone =
      import(testing::options_of_kind(GdalGeometryKind::MultiLine), "lines.geojson");
  ASSERT_TRUE(alone.result.has_value()) << alone.error();
  ASSERT_EQ(alone.collection->parts.size(), 1u);
  // Both member lines land in one part, their points in order. Two segments for four points show
  // that the lines stay apart: a single chain would have a third segment, from (1 1) to (2 2).
  EXPECT_EQ(alone.part<MultiLine>(0).points,
            (std::vector<kel_geometry::Point>{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 3, 0}}));
  EXPECT_EQ(alone.part<MultiLine>(0).segments.size(), 2u);
  // The listing has to count the collection as lines too, or a file that can be imported would be
  // shown as holding none.
  ASSERT_TRUE(header(GdalGeometryKind::MultiLine, "lines.geojson").has_value());
  EXPECT_EQ(header(GdalGeometryKind::MultiLine, "lines.geojson")->size(), 1u);
  // Where points are wanted the collection is skipped like a plain line, and as it is the sole
  // feature nothing is left to import.
  EXPECT_EQ(import(testing::options_of_kind(GdalGeometryKind::PointSet), "lines.geojson").error(),
            "GDAL file contains no compatible points. Cannot upload.");
  write({{line, {1}}, {collection, {2}}});
  const testing::ImportRun among =
      import(testing::options_of_kind(GdalGeometryKind::MultiLine), "lines.geojson");
  ASSERT_TRUE(among.result.has_value()) << among.error();
  // Parts are counted by feature, not by line: the plain line gives one and the collection of two
  // lines gives one.
  EXPECT_EQ(among.collection->parts.size(), 2u);

  // The mixed collection is the second row and is named "feature 1", so the number in the refusal
  // counts from zero.
  write({{line, {1}}, {mixed, {2}}});
  const std::string refusal =
      "feature 1 of lines.geojson is a Geometry Collection not of points alone or lines alone, "
      "which no format imports";
  // The file has a usable line for one kind and nothing usable for the other, yet both are refused
  // alike. Import and header listing must also agree on the text.
  for (const GdalGeometryKind kind : {GdalGeometryKind::MultiLine, GdalGeometryKind::PointSet}) {
    EXPECT_EQ(import(testing::options_of_kind(kind), "lines.geojson").error(), refusal);
    const auto listed = header(kind, "lines.geojson");
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().text(), refusal);
  }
}

TEST_F(Collection, HeaderDescribesTheLayer) {
  testing::write_shapefile(
      folder_ / "wells.shp",
      {"wells", wkbPoint, 25832, {{"name", OFTString}}, {{"POINT (1 2)", {std::string("W1")}}}});
  auto listed = header(GdalGeometryKind::PointSet, "wells.shp");
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  // One entry describes the layer: it bears the layer's name, not the "W1" of its feature, and
  // lists no attributes although the file has a name field.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).name, "wells");
  EXPECT_EQ(listed->at(0).geometry_kind, GdalGeometryKind::PointSet);
  EXPECT_EQ(listed->at(0).srs->epsg, 25832);
  EXPECT_TRUE(listed->at(0).attributes.empty());
  // A layer of another kind gives an empty list, not an error.
  EXPECT_TRUE(header(GdalGeometryKind::MultiLine, "wells.shp")->empty());

  testing::write_shapefile(folder_ / "plain.shp", {"plain",
                                                   wkbPoint,
                                                   std::nullopt,
                                                   {{"name", OFTString}},
                                                   {{"POINT (1 2)", {std::string("W1")}}}});
  // A layer written without a reference system must be listed without one; no default is put in
  // its place.
  EXPECT_FALSE(header(GdalGeometryKind::PointSet, "plain.shp")->at(0).srs.has_value());
}

TEST_F(Collection, HeaderForOtherKindsOpensNothing) {
  // The capture has to exist before the call whose events it is to hold.
  kel_helper::tracing::ScopedCapture capture;
  // The file is missing on purpose: success with an empty list is possible only if the kind is
  // turned down before anything is opened.
  auto listed = header(GdalGeometryKind::Tin, "missing.shp");
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());
  EXPECT_TRUE(testing::has_event(capture, "Unsupported geometry type: Tin"));
  // The counterpart: for a kind the reader does list, the same missing file is an error.
  EXPECT_FALSE(header(GdalGeometryKind::PointSet, "missing.shp").has_value());
}

}  // namespace
}  // namespace kel_parsers::gdal_based
