// Every GDAL-based reader streamed through the upload collection to the Kel test server over TLS:
// what the server reassembles is exactly what the same reader builds in memory.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "kel_network/sending_geometry/collection.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/merge_shapefile_parser.hpp"
#include "kel_parsers/gdal_based/profiles.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "kel_parsers/gdal_based/shapefile_collection.hpp"
#include "reader_upload.hpp"

namespace kel_parsers::gdal_based {
namespace {

namespace upload = kel_network::sending_geometry;
using kel_geometry::MultiLine;
using kel_geometry::PointSet;
using kel_geometry::SubdividedGeometry;
using testing::Layer;

// Properties of the features are numbered as the server's class would number them.
template <typename ParseFile>
kel_testing::UploadedFeature stream(ParseFile parse_file) {
  // The two numbers match the two properties that the merged shapefile test checks, depth and
  // facies. A test whose layer carries more property fields needs this list looked at again.
  return kel_parsers::testing::stream_to_test_server(std::move(parse_file), {200, 201});
}

// Both overloads turn the in-memory geometry into the types the test server records, so that whole
// vectors can be compared with one EXPECT_EQ. Order is kept, so batches put together in the wrong
// sequence show up as a difference.
std::vector<kel_testing::UploadedPoint> uploaded(const std::vector<kel_geometry::Point>& points) {
  std::vector<kel_testing::UploadedPoint> out;
  for (const auto& p : points) out.push_back({p.x, p.y, p.z});
  return out;
}

// Each segment becomes a row of its two point indices, start first. A segment from point 4 to
// point 5 gives {4, 5}, and one that arrived as {5, 4} would fail the comparison.
std::vector<std::vector<std::uint64_t>> uploaded(const std::vector<kel_geometry::Segment>& lines) {
  std::vector<std::vector<std::uint64_t>> out;
  for (const auto& s : lines) out.push_back({s.indices[0], s.indices[1]});
  return out;
}

// Every part of the in-memory import arrived with its points, segments and footer.
void expect_arrived_whole(const SubdividedGeometry& expected,
                          const kel_testing::UploadedFeature& feature) {
  // The loop below indexes the received parts by the expected count, so a difference must stop
  // here. A fatal assertion leaves just this helper, not the test that called it, which is why
  // tests that go on to index feature.parts assert its size again themselves.
  ASSERT_EQ(feature.parts.size(), expected.parts.size());
  for (std::size_t i = 0; i < expected.parts.size(); ++i) {
    const kel_testing::UploadedGeometry& part = feature.parts[i];
    EXPECT_TRUE(part.footer_received) << i;
    if (const auto* line = std::get_if<MultiLine>(&expected.parts[i].kind)) {
      EXPECT_EQ(part.header.feature_type(), proto::MultiLine);
      EXPECT_EQ(part.points, uploaded(line->points)) << i;
      EXPECT_EQ(part.primitives, uploaded(line->segments)) << i;
    } else {
      // std::get throws for a part that is neither a MultiLine nor a PointSet, so a new kind of
      // part fails the test instead of passing without a comparison.
      const auto& points = std::get<PointSet>(expected.parts[i].kind);
      EXPECT_EQ(part.header.feature_type(), proto::PointSet);
      EXPECT_EQ(part.points, uploaded(points.points)) << i;
    }
  }
}

class Streams : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
};

TEST_F(Streams, ProfileArrivesWhole) {
  testing::write_shapefile(folder_ / "P1_location.shp",
                           {"location",
                            wkbLineString,
                            25832,
                            {{"name", OFTString}},
                            {{"LINESTRING (0 0,600 0,600 400)", {std::string("P1")}}}});
  // A horizon of 5000 vertices: more than one batch of points and of segments.
  std::string horizon = "LINESTRING (";
  // The first vertex goes without a comma: i = 0 adds "0 0" and i = 1 adds ",0.2 1". The second
  // coordinate runs through 0 to 6 again and again, so that neighbouring points differ in both
  // coordinates.
  for (int i = 0; i < 5000; ++i) horizon += fmt::format("{}{} {}", i ? "," : "", i * 0.2, i % 7);
  horizon += ")";
  testing::write_shapefile(
      folder_ / "P1_horizon.shp",
      {"horizon",
       wkbLineString,
       25832,
       {{"name", OFTString}},
       {{horizon, {std::string("H1")}}, {"LINESTRING (700 0,500 100)", {std::string("H2")}}}});
  ReaderImportOptions options;
  options.feature_name = "P1";
  options.profile_exaggeration_factor = 0.5;
  // The horizon is named by its full path, whereas the location file is named relative to the
  // folder given to parse_file.
  options.line_files.push_back({"Horizon", (folder_ / "P1_horizon.shp").string()});

  auto in_memory =
      profiles::parse_file(folder_.path(), "P1_location.shp", options, InMemoryTarget{}).get();
  // The streamed text is evaluated just when the assertion fails, so error() is not called on a
  // result that holds a value. The assertion also has to come before *in_memory is read below.
  ASSERT_TRUE(in_memory.has_value()) << in_memory.error().text();
  // The same file and options are read a second time, now into the upload target that the test
  // server's side supplies. The target is handed on by move, and what was captured by reference
  // outlives the call because stream returns the finished feature.
  const kel_testing::UploadedFeature feature = stream([&](upload::UploadTarget target) {
    return profiles::parse_file(folder_.path(), "P1_location.shp", options, std::move(target));
  });
  expect_arrived_whole(*in_memory, feature);
  ASSERT_EQ(feature.parts.size(), 3u);
  // Part 0 has to be the horizon of 5000 vertices for these two checks to mean anything: the
  // second horizon has two vertices and would not need a second batch.
  EXPECT_GT(feature.parts[0].point_batches, 1u);
  EXPECT_GT(feature.parts[0].primitive_batches, 1u);
  // The last part ends where the location line does, at 600 400, with a height of 0 because the
  // line was written without heights.
  EXPECT_EQ(feature.parts[2].points.back(), (kel_testing::UploadedPoint{600, 400, 0}));
}

TEST_F(Streams, ShapefileArrivesWhole) {
  testing::write_shapefile(folder_ / "roads.shp",
                           {"roads",
                            wkbLineString,
                            25832,
                            {{"name", OFTString}},
                            {{"LINESTRING (0 0,1 0,1 1)", {std::string("Höhenweg")}}}});
  auto in_memory =
      shapefile::parse_file(folder_.path(), "roads.shp", std::nullopt, InMemoryTarget{}).get();
  ASSERT_TRUE(in_memory.has_value());
  expect_arrived_whole(*in_memory, stream([&](upload::UploadTarget target) {
    return shapefile::parse_file(folder_.path(), "roads.shp", std::nullopt, std::move(target));
  }));
}

TEST_F(Streams, GeoPackageArrivesWhole) {
  // A polygon with a hole: the outer ring and the inner one each repeat their first vertex at the
  // end, as well-known text requires.
  testing::write_vector_file(
      folder_ / "sites.gpkg", "GPKG",
      {{"sites",
        wkbPolygon,
        4326,
        {{"name", OFTString}},
        {{"POLYGON ((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))", {std::string("Säntis")}}}}});
  ReaderImportOptions options;
  options.feature_name = "Säntis";
  auto in_memory =
      geopackage::parse_file(folder_.path(), "sites.gpkg", options, InMemoryTarget{}).get();
  ASSERT_TRUE(in_memory.has_value());
  expect_arrived_whole(*in_memory, stream([&](upload::UploadTarget target) {
    return geopackage::parse_file(folder_.path(), "sites.gpkg", options, std::move(target));
  }));
}

TEST_F(Streams, ShapefileCollectionArrivesWhole) {
  Layer wells{"wells", wkbPoint, 25832, {{"name", OFTString}}, {}};
  for (int i = 0; i < 5; ++i) {
    wells.rows.push_back({fmt::format("POINT ({} {})", i, 2 * i), {fmt::format("W{}", i)}});
  }
  testing::write_shapefile(folder_ / "wells.shp", wells);
  ReaderImportOptions options;
  options.geometry_kind = GeometryKind::PointSet;
  auto in_memory =
      shapefile_collection::parse_file(folder_.path(), "wells.shp", options, InMemoryTarget{})
          .get();
  ASSERT_TRUE(in_memory.has_value());
  const kel_testing::UploadedFeature feature = stream([&](upload::UploadTarget target) {
    return shapefile_collection::parse_file(folder_.path(), "wells.shp", options,
                                            std::move(target));
  });
  expect_arrived_whole(*in_memory, feature);
  // Here each of the five points arrives as a part of its own, whereas the merged reader below
  // puts 4500 points into one part.
  ASSERT_EQ(feature.parts.size(), 5u);
}

TEST_F(Streams, MergedShapefileArrivesWithItsProperties) {
  Layer cloud{"cloud", wkbPoint, 25832, {{"depth", OFTReal}, {"facies", OFTInteger}}, {}};
  std::vector<double> depths;
  std::vector<bool> missing;
  for (int i = 0; i < 4500; ++i) {
    // Rows 7, 107 and so on up to 4407 have no depth, 45 of the 4500. The expected value there is
    // 0.0 with its missing flag set, while row 0 has a real depth of 0.0 and no flag, so values
    // and flags have to be compared together.
    const bool absent = i % 100 == 7;
    depths.push_back(absent ? 0.0 : 0.5 * i);
    missing.push_back(absent);
    cloud.rows.push_back(
        {fmt::format("POINT ({} {})", i, i % 13),
         {absent ? testing::Value(testing::Null{}) : testing::Value(0.5 * i), i % 4}});
  }
  testing::write_shapefile(folder_ / "cloud.shp", cloud);
  ReaderImportOptions options;
  options.feature_name = "Punktwolke";
  auto in_memory =
      merge_shapefile_parser::parse_file(folder_.path(), "cloud.shp", options, InMemoryTarget{})
          .get();
  ASSERT_TRUE(in_memory.has_value()) << in_memory.error().text();
  const kel_testing::UploadedFeature feature = stream([&](upload::UploadTarget target) {
    return merge_shapefile_parser::parse_file(folder_.path(), "cloud.shp", options,
                                              std::move(target));
  });
  expect_arrived_whole(*in_memory, feature);
  ASSERT_EQ(feature.parts.size(), 1u);
  const auto& properties = feature.parts[0].properties;
  ASSERT_EQ(properties.size(), 2u);
  // Exact comparison works because multiples of 0.5 up to 2249.5 have an exact binary form, so no
  // tolerance is needed.
  EXPECT_THAT(properties[0].values.floats().floats(), ::testing::ElementsAreArray(depths));
  EXPECT_THAT(properties[0].values.floats().missing(), ::testing::ElementsAreArray(missing));
  EXPECT_EQ(properties[1].value_count, 4500u);
  // The last row's value, 4499 % 4 = 3, shows that the integers arrived to their end and stayed in
  // their rows.
  EXPECT_EQ(properties[1].values.ints().ints(4499), 4499 % 4);
}

}  // namespace
}  // namespace kel_parsers::gdal_based
