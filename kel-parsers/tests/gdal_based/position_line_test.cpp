// Position lines loaded from location files written through OGR.
#include "kel_parsers/gdal_based/position_line.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::AttributeKey;
using testing::Layer;

class LocationFile : public ::testing::Test {
 protected:
  // Each call writes the same location.shp, so a test that writes several layers must load one
  // before writing the next.
  std::string write(const Layer& layer) {
    const std::string path = (folder_ / "location.shp").string();
    testing::write_shapefile(path, layer);
    return path;
  }
  // The layer's type is left unknown so that lines, multi-lines and polygons can all be written
  // through this one helper.
  std::string write_line(const std::string& wkt) {
    return write({"location", wkbUnknown, 25832, {}, {{wkt, {}}}});
  }
  // Uses EXPECT, as ASSERT cannot stand in a function that returns a value; a load that succeeds
  // is reported and gives an empty text.
  std::string load_error(const std::string& path, std::uint64_t feature_idx = 0) {
    auto line = load_position_line(path, feature_idx);
    EXPECT_FALSE(line.has_value());
    return line ? std::string() : line.error().text();
  }

  testing::TempFolder folder_;
};

TEST_F(LocationFile, LineLoadsWithPlanarLengthsAndItsFields) {
  const std::string path =
      write({"location",
             wkbLineString25D,
             25832,
             {{"name", OFTString}, {"strike", OFTReal}},
             {{"LINESTRING Z (0 0 5,3 4 50,3 4 7,3 10 0)", {std::string("P1"), 45.5}}}});
  auto line = load_position_line(path, 0);
  ASSERT_TRUE(line.has_value()) << line.error().text();
  // Lengths are measured in the plane: 5 for the step (3, 4), nothing for the drop from 50 to 7 on
  // one place, then 6 northward, 11 in all. The vertex repeated in the plane is kept.
  const std::vector<PositionLineSegment> expected = {{0, 0, 0}, {3, 4, 5}, {3, 4, 5}, {3, 10, 11}};
  EXPECT_EQ(line->segments, expected);
  const kel_geometry::AttributeList attributes = {
      {AttributeKey::custom("name"), std::string("P1")},
      {AttributeKey::custom("strike"), 45.5},
  };
  EXPECT_EQ(line->attributes, attributes);
  EXPECT_EQ(total_length(*line), 11.0);
  // Four vertices give three windows, the one of no length included.
  EXPECT_EQ(position_windows(*line).size(), 3u);
}

TEST_F(LocationFile, PartsOfAMultiLineAreChainedWithTheGapCounted) {
  auto line = load_position_line(write_line("MULTILINESTRING ((0 0,0 1),(3 5,3 6))"), 0);
  ASSERT_TRUE(line.has_value());
  ASSERT_EQ(line->segments.size(), 4u);
  // The first part is 1 long and the gap from (0, 1) to (3, 5) is 5, so the second part starts at
  // 6 and ends at 7.
  EXPECT_EQ(line->segments[2].acc_length, 6.0);
  EXPECT_EQ(total_length(*line), 7.0);
}

TEST_F(LocationFile, PolygonGivesItsRingWithTheClosingVertex) {
  auto line = load_position_line(write_line("POLYGON ((0 0,4 0,4 3,0 0))"), 0);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->segments.size(), 4u);
  // The sides are 4, 3 and 5; without the closing vertex the last would be missing.
  EXPECT_EQ(total_length(*line), 12.0);
}

TEST_F(LocationFile, FeatureIdsAreNotShiftedByDeletedRecords) {
  const std::string path = write(
      {"location",
       wkbLineString,
       std::nullopt,
       {},
       {{"LINESTRING (0 0,1 0)", {}}, {"LINESTRING (0 0,2 0)", {}}, {"LINESTRING (0 0,3 0)", {}}}});
  // Removes the middle record; the third line must still answer to index 2, not move up to 1.
  testing::delete_shapefile_records(path, {1});
  auto third = load_position_line(path, 2);
  ASSERT_TRUE(third.has_value()) << third.error().text();
  EXPECT_EQ(total_length(*third), 3.0);
  // Index 1 lies within the file's range but its record is gone, while 3 lies past the last index,
  // 2: two cases with texts of their own.
  EXPECT_EQ(load_error(path, 1), "The passed position line has no feature 1");
  EXPECT_EQ(load_error(path, 3), "Invalid feature count for the passed position line");
}

TEST_F(LocationFile, ErrorTexts) {
  EXPECT_EQ(load_error(write_line("LINESTRING (0 0,1 1)"), 1),
            "Invalid feature count for the passed position line");
  EXPECT_EQ(load_error(write({"location", wkbPoint, std::nullopt, {}, {{"POINT (1 1)", {}}}})),
            "The position line needs to contain exactly one postion line geometry. Got a "
            "PointSet instead");
  // An empty WKT writes a feature without geometry, which is reported as the kind Undefined.
  EXPECT_EQ(load_error(write({"location", wkbLineString, std::nullopt, {}, {{"", {}}}})),
            "The position line needs to contain exactly one postion line geometry. Got a "
            "Undefined instead");
  // The geometry is valid here; the load fails on the value of colorval, which is read as a hex
  // colour.
  EXPECT_EQ(load_error(write({"location",
                              wkbLineString,
                              std::nullopt,
                              {{"colorval", OFTString}},
                              {{"LINESTRING (0 0,1 1)", {std::string("blue")}}}})),
            "Invalid hex code: blue");
  const std::string missing = (folder_ / "missing.shp").string();
  EXPECT_EQ(load_error(missing), "GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '" +
                                     missing + ": No such file or directory'");
}

TEST_F(LocationFile, MultiPolygonHasNoPointsOfItsOwn) {
  // A shapefile reads a polygon of two parts back as a multi-polygon (one part as a polygon).
  const auto path = folder_ / "area.shp";
  testing::write_shapefile(path,
                           {"area",
                            wkbMultiPolygon,
                            std::nullopt,
                            {},
                            {{"MULTIPOLYGON (((0 0,1 0,1 1,0 0)),((5 5,6 5,6 6,5 5)))", {}}}});
  // The parts are not chained as those of a multi-line are: the load fails instead of joining two
  // separate rings.
  EXPECT_EQ(load_error(path.string()), "Position line contains no points, but must exist.");
}

// A location file may be of any self-contained vector format, but a position line is the one
// layer of its file.
TEST_F(LocationFile, TwoLayersAreNoPositionLine) {
  const auto path = folder_ / "two.gpkg";
  testing::write_vector_file(
      path, "GPKG",
      {{"line", wkbLineString, std::nullopt, {}, {{"LINESTRING (0 0,1 1)", {}}}},
       {"other", wkbPoint, std::nullopt, {}, {}}});
  // The second layer has no features and is counted all the same, unlike in the readers of one
  // layer, which pass over empty tables.
  EXPECT_EQ(load_error(path.string()), "Invalid layer count for the passed position line");
}

// The smallest inputs: a single vertex is kept at length 0, its height 7 playing no part, and a
// line of no vertices has a total length of 0 too.
TEST(BuildPositionLine, OneVertexHasNoWindows) {
  const PositionLine line = build_position_line({{5, 6, 7}});
  EXPECT_EQ(line.segments, (std::vector<PositionLineSegment>{{5, 6, 0}}));
  EXPECT_EQ(total_length(line), 0.0);
  EXPECT_TRUE(position_windows(line).empty());
  EXPECT_EQ(total_length(build_position_line({})), 0.0);
}

}  // namespace
}  // namespace kel_parsers::gdal_based
