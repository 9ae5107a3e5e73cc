// Whole profiles written through OGR and imported into the in-memory collection.
#include "kel_parsers/gdal_based/profiles.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "kel_helper/tracing.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::AttributeKey;
using kel_geometry::AttributeList;
using kel_geometry::MultiLine;
using kel_geometry::Point;
using kel_geometry::Segment;
using testing::Layer;

Layer line_layer(std::vector<testing::FeatureRow> rows, OGRwkbGeometryType type = wkbLineString) {
  return {"lines", type, std::nullopt, {{"name", OFTString}}, std::move(rows)};
}

testing::FeatureRow named_row(std::string wkt, std::string name) {
  return {std::move(wkt), {std::move(name)}};
}

std::vector<Segment> chain(std::uint64_t vertices) {
  std::vector<Segment> segments;
  for (std::uint64_t i = 1; i < vertices; ++i)
    segments.push_back(kel_geometry::new_segment(i - 1, i));
  return segments;
}

AttributeList named_kind(const std::string& name, const std::string& kind) {
  return {{AttributeKey::custom("name"), name}, {AttributeKey::subfeature_kind(), kind}};
}

// A profile P1 whose position line runs east 600 m, then north 400 m (length 1000), in
// ETRS89 / UTM 32N with a .prj.
class Profile : public ::testing::Test {
 protected:
  Profile() {
    testing::write_shapefile(folder_ / "P1_location.shp",
                             {"location",
                              wkbLineString,
                              25832,
                              {{"name", OFTString}, {"strike", OFTReal}},
                              {{"LINESTRING (0 0,600 0,600 400)", {std::string("P1"), 90.0}}}});
    options_.feature_name = "P1";
  }

  std::string add_line_file(const std::string& kind, const Layer& layer) {
    const std::string path = (folder_ / ("P1_" + kind + ".shp")).string();
    testing::write_shapefile(path, layer);
    options_.line_files.push_back({kind, path});
    return path;
  }

  std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> import(
      std::optional<ReaderImportOptions> options) {
    return profiles::parse_file(folder_.path(), "P1_location.shp", std::move(options),
                                InMemoryTarget{})
        .get();
  }
  std::vector<MultiLine> parts() {
    auto collection = import(options_);
    EXPECT_TRUE(collection.has_value()) << collection.error().text();
    std::vector<MultiLine> lines;
    if (!collection) return lines;
    EXPECT_EQ(collection->header.name, "P1");
    for (kel_geometry::GeometryPart& part : collection->parts) {
      lines.push_back(std::get<MultiLine>(part.kind));
    }
    return lines;
  }
  // P1's location file written anew, and as its only line file a horizon of the lines A, B and C.
  void write_location_and_horizon() {
    options_.line_files.clear();
    testing::write_shapefile(folder_ / "P1_location.shp",
                             {"location",
                              wkbLineString,
                              25832,
                              {{"name", OFTString}},
                              {named_row("LINESTRING (0 0,600 0,600 400)", "P1")}});
    add_line_file("Horizon", line_layer({named_row("LINESTRING (0 0,100 0)", "A"),
                                         named_row("LINESTRING (0 0,200 0)", "B"),
                                         named_row("LINESTRING (0 0,300 0)", "C")}));
  }
  // Imports into a collection that outlives a failure, to see what was added before it.
  std::pair<std::string, std::size_t> failed_import() {
    std::optional<kel_geometry::SubdividedGeometry> kept;
    auto done = profiles::import_profiles(
        folder_.path(), "P1_location.shp", options_,
        [&](const kel_geometry::GeometryDescription& description,
            std::vector<kel_geometry::GeometryProperty> properties)
            -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
          kept.emplace(description, std::move(properties));
          return &*kept;
        });
    EXPECT_FALSE(done.has_value());
    return {done ? std::string() : done.error().text(), kept ? kept->parts.size() : 0};
  }

  testing::TempFolder folder_;
  ReaderImportOptions options_;
};

TEST_F(Profile, LinesArePlacedAlongThePositionLineWhichComesLast) {
  add_line_file("Horizon", line_layer({named_row("LINESTRING (0 10,800 30)", "H1"),
                                       named_row("LINESTRING (100 5,200 5)", "H2")}));
  add_line_file("Fault", line_layer({named_row("LINESTRING (700 0,500 100)", "F1")}));
  add_line_file("Misc", line_layer({named_row("POINT (300 20)", "M1")}, wkbPoint));
  options_.profile_exaggeration_factor = 0.5;

  const std::vector<MultiLine> lines = parts();
  ASSERT_EQ(lines.size(), 5u);
  // Across the corner at 600 m the depth is 10 + 600/800 * 20 = 25, halved by the factor.
  EXPECT_EQ(lines[0].points, (std::vector<Point>{{0, 0, 5}, {600, 0, 12.5}, {600, 200, 15}}));
  EXPECT_EQ(lines[0].segments, chain(3));
  EXPECT_EQ(lines[0].header.attributes, named_kind("H1", "Horizon"));
  EXPECT_EQ(lines[1].points, (std::vector<Point>{{100, 0, 2.5}, {200, 0, 2.5}}));
  EXPECT_EQ(lines[1].header.attributes, named_kind("H2", "Horizon"));
  // Drawn against the line's direction: from 700 m back to 500 m, the corner at depth 50.
  EXPECT_EQ(lines[2].points, (std::vector<Point>{{600, 100, 0}, {600, 0, 25}, {500, 0, 50}}));
  EXPECT_EQ(lines[2].header.attributes, named_kind("F1", "Fault"));
  // A single point is one vertex and no segment.
  EXPECT_EQ(lines[3].points, (std::vector<Point>{{300, 0, 10}}));
  EXPECT_TRUE(lines[3].segments.empty());

  EXPECT_EQ(lines[4].points, (std::vector<Point>{{0, 0, 0}, {600, 0, 0}, {600, 400, 0}}));
  EXPECT_EQ(lines[4].segments, chain(3));
  const AttributeList position_attributes = {
      {AttributeKey::custom("name"), std::string("P1")},
      {AttributeKey::custom("strike"), 90.0},
      {AttributeKey::subfeature_kind(), std::string("Position Line")}};
  EXPECT_EQ(lines[4].header.attributes, position_attributes);
}

TEST_F(Profile, PlacementAlongAMultiSegmentLineMatchesAHandComputation) {
  // A line of three windows: east 100, north 100, east 100; their ends lie at 100, 200 and 300.
  testing::write_shapefile(folder_ / "P2_location.shp",
                           {"location",
                            wkbLineString,
                            std::nullopt,
                            {{"name", OFTString}},
                            {{"LINESTRING (0 0,100 0,100 100,200 100)", {std::string("P2")}}}});
  // Points exactly on the windows' ends (100, 200, 300), one inside a window (150), and a way
  // back across two ends (300 to 50).
  add_line_file(
      "Horizon",
      line_layer({named_row("LINESTRING (0 -10,100 -20,150 -30,200 -40,300 -50,50 -60)", "H")}));
  options_.feature_name = "P2";
  const auto horizon_of = [&] {
    auto collection =
        profiles::parse_file(folder_.path(), "P2_location.shp", options_, InMemoryTarget{}).get();
    EXPECT_TRUE(collection.has_value()) << collection.error().text();
    EXPECT_EQ(collection->parts.size(), 2u);
    return std::get<MultiLine>(collection->parts.at(0).kind);
  };
  const MultiLine horizon = horizon_of();
  // A distance on an end belongs to the window it ends (100 lies in the first, at (100, 0)).
  // 100 to 150 passes the vertex at 100 at depth -20, the start's own place, so it adds nothing;
  // 200 to 300 likewise. 300 back to 50 passes the vertices at 200 and 100: depths
  // -50 + (100/250) * -10 = -54 and -50 + (200/250) * -10 = -58.
  EXPECT_EQ(horizon.points, (std::vector<Point>{{0, 0, -10},
                                                {100, 0, -20},
                                                {100, 50, -30},
                                                {100, 100, -40},
                                                {200, 100, -50},
                                                {100, 100, -54},
                                                {100, 0, -58},
                                                {50, 0, -60}}));
  EXPECT_EQ(horizon.segments, chain(8));
  // Traced, every stretch is projected on its own; the placement is the same.
  kel_helper::tracing::ScopedCapture capture;
  const MultiLine traced = horizon_of();
  EXPECT_EQ(traced.points, horizon.points);
  EXPECT_EQ(traced.segments, horizon.segments);
}

TEST_F(Profile, WithoutLineFilesOnlyThePositionLine) {
  options_.position_line_kind = "Lage";
  const std::vector<MultiLine> lines = parts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].header.attributes.back().second, kel_geometry::AttributeValue("Lage"));
}

TEST_F(Profile, SectionPointsOnOnePlaceGiveOneVertexAndChainsRunThroughVertices) {
  // 50..950 crosses the corner: 3 vertices; a repeated point adds nothing; the second string of
  // a multi-line continues the chain from the first string's end.
  add_line_file("Horizon",
                line_layer({named_row("LINESTRING (50 0,50 0,950 0)", "A"),
                            named_row("MULTILINESTRING ((0 0,100 0),(700 0,800 0))", "B")},
                           wkbMultiLineString));
  const std::vector<MultiLine> lines = parts();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].points, (std::vector<Point>{{50, 0, 0}, {600, 0, 0}, {600, 350, 0}}));
  EXPECT_EQ(
      lines[1].points,
      (std::vector<Point>{{0, 0, 0}, {100, 0, 0}, {600, 0, 0}, {600, 100, 0}, {600, 200, 0}}));
  EXPECT_EQ(lines[1].segments, chain(5));
}

TEST_F(Profile, FeaturesWithoutGeometryAddNoPart) {
  add_line_file("Horizon",
                line_layer({named_row("", "none"), named_row("LINESTRING (0 0,10 0)", "A")}));
  EXPECT_EQ(parts().size(), 2u);
}

TEST_F(Profile, DeletedRecordsDoNotLoseLaterFeatures) {
  const std::string path = add_line_file(
      "Horizon",
      line_layer({named_row("LINESTRING (0 0,10 0)", "A"), named_row("LINESTRING (0 0,20 0)", "B"),
                  named_row("LINESTRING (0 0,30 0)", "C")}));
  testing::delete_shapefile_records(path, {0});
  const std::vector<MultiLine> lines = parts();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].header.attributes, named_kind("B", "Horizon"));
  EXPECT_EQ(lines[1].header.attributes, named_kind("C", "Horizon"));
}

// A line file may be of any self-contained vector format: a GeoPackage's layers are placed one
// after the other, each feature in its layer's order.
TEST_F(Profile, AGeoPackageLineFileIsPlacedLayerByLayer) {
  add_line_file("Horizon", line_layer({named_row("LINESTRING (0 0,100 0)", "A")}));
  const auto path = folder_ / "lines.gpkg";
  testing::write_vector_file(
      path, "GPKG",
      {{"first",
        wkbLineString,
        std::nullopt,
        {{"name", OFTString}},
        {named_row("LINESTRING (0 0,10 0)", "A"), named_row("LINESTRING (0 0,20 0)", "B")}},
       {"second",
        wkbLineString,
        std::nullopt,
        {{"name", OFTString}},
        {named_row("LINESTRING (0 0,30 0)", "C")}}});
  options_.line_files.push_back({"Fault", path.string()});
  const std::vector<MultiLine> lines = parts();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].header.attributes, named_kind("A", "Horizon"));
  EXPECT_EQ(lines[1].header.attributes, named_kind("A", "Fault"));
  EXPECT_EQ(lines[2].header.attributes, named_kind("B", "Fault"));
  EXPECT_EQ(lines[3].header.attributes, named_kind("C", "Fault"));
  EXPECT_EQ(lines[3].points, (std::vector<Point>{{0, 0, 0}, {30, 0, 0}}));
}

TEST_F(Profile, LongLinesAreScaledOrCutOff) {
  add_line_file("Horizon", line_layer({named_row("LINESTRING (0 0,1040 0)", "long")}));
  options_.gate_kind = gate_kinds::ScaleWithMargin{0.05};
  EXPECT_EQ(parts()[0].points.back(), (Point{600, 400, 0}));
  options_.gate_kind = gate_kinds::CutoffWithMargin{0.05};
  EXPECT_EQ(parts()[0].points.back(), (Point{600, 400, 0}));
  options_.gate_kind = gate_kinds::CutoffWithMargin{0.01};
  EXPECT_EQ(import(options_).error().text(),
            "Point outside of tolerated line length (Max len = 1010, line length > 1040)");
}

TEST_F(Profile, GatingErrorAfterEarlierPartsWereAdded) {
  add_line_file("Horizon", line_layer({named_row("LINESTRING (0 0,100 0)", "A"),
                                       named_row("LINESTRING (0 0,200 0)", "B"),
                                       named_row("LINESTRING (0 0,1100 0)", "C")}));
  // The profile length is the greatest distance, wherever it lies.
  EXPECT_EQ(failed_import(),
            std::make_pair(std::string("Point outside of tolerated line length (Max len = 1050, "
                                       "line length > 1100)"),
                           std::size_t{3}));
}

TEST_F(Profile, APointOffTheLineFailsAsTheStretchItStartsOrEnds) {
  struct Case {
    const char* wkt;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"LINESTRING (-5 0,10 0)", "Start of profile line outside of position line."},
      {"LINESTRING (10 0,20 0,-5 0)", "End of profile line outside of position line."},
      // Both ends of a stretch are checked against the margin before either is placed.
      {"LINESTRING (-5 0,1100 0)",
       "Point outside of tolerated line length (Max len = 1010, line length > 1100)"},
      {"LINESTRING (-5 0)", "Start of profile line outside of position line."},
  };
  options_.gate_kind = gate_kinds::CutoffWithMargin{0.01};
  for (const auto& one : cases) {
    SCOPED_TRACE(one.wkt);
    options_.line_files.clear();
    testing::write_shapefile(folder_ / "P1_Horizon.shp", line_layer({named_row(one.wkt, "H")}));
    options_.line_files.push_back({"Horizon", (folder_ / "P1_Horizon.shp").string()});
    auto imported = import(options_);
    ASSERT_FALSE(imported.has_value());
    EXPECT_EQ(imported.error().text(), one.error);
  }
}

TEST_F(Profile, MissingLineFileEndsTheImport) {
  add_line_file("Horizon", line_layer({named_row("LINESTRING (0 0,100 0)", "A")}));
  const std::string missing = (folder_ / "P1_gone.shp").string();
  options_.line_files.push_back({"Fault", missing});
  add_line_file("Misc", line_layer({named_row("LINESTRING (0 0,100 0)", "B")}));
  EXPECT_EQ(failed_import(),
            std::make_pair("GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '" +
                               missing + ": No such file or directory'",
                           std::size_t{1}));
}

// A file cut short, as an interrupted copy leaves it: its index (.shx) or header still promises
// every record, and GDAL hands out the lost ones without geometry or values.
void cut_short(const std::filesystem::path& file, std::uintmax_t bytes) {
  std::filesystem::resize_file(file, std::filesystem::file_size(file) - bytes);
}

TEST_F(Profile, AFileCutShortFailsNamingItInsteadOfLosingItsLastFeature) {
  struct Case {
    const char* cut;
    const char* error_start;
    std::size_t parts_before;
  };
  // A few bytes off the end of a .shp damage its last record only; a .dbf shorter than its
  // records is refused before a feature of its file is read.
  const std::vector<Case> cases = {
      {"P1_Horizon.shp", "P1_Horizon.shp is damaged or incomplete: feature 2 cannot be read (", 2},
      {"P1_Horizon.dbf",
       "P1_Horizon.shp is damaged or incomplete: its attribute table P1_Horizon.dbf holds ", 0},
      {"P1_location.shp", "P1_location.shp is damaged or incomplete: feature 0 cannot be read (",
       0},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.cut);
    write_location_and_horizon();
    cut_short(folder_ / one.cut, 10);
    const auto [error, parts] = failed_import();
    EXPECT_TRUE(error.starts_with(one.error_start)) << error;
    EXPECT_EQ(parts, one.parts_before);
  }
}

// GDAL would end each file's layer at the .dbf's count without a word: the profile would be
// stored without the location's own line (a location file of one record counting none) or
// without a line file's last lines.
TEST_F(Profile, AFileWhoseDbfCountsTooFewRecordsFailsNamingIt) {
  struct Case {
    const char* dbf;
    std::uint32_t records;
    std::string error;
    std::size_t parts_before;
  };
  const std::vector<Case> cases = {
      {"P1_Horizon.dbf", 1,
       "P1_Horizon.shp is damaged or incomplete: the record count of its attribute table "
       "P1_Horizon.dbf (1) differs from its number of shapes (3)",
       0},
      {"P1_location.dbf", 0,
       "P1_location.shp is damaged or incomplete: the record count of its attribute table "
       "P1_location.dbf (0) differs from its number of shapes (1)",
       0},
  };
  for (const auto& one : cases) {
    SCOPED_TRACE(one.dbf);
    write_location_and_horizon();
    testing::set_dbf_record_count(folder_ / one.dbf, one.records);
    EXPECT_EQ(failed_import(), std::make_pair(one.error, one.parts_before));
  }
}

// A shapefile reads a polygon of two outer rings back as a multi-polygon: each of its polygons is
// one chain, as a polygon feature is, and nothing joins the two; the line checking scales the
// section line as a whole, which reaches 1250 m along the line of 1000, by 0.8.
TEST_F(Profile, AMultiPolygonIsPlacedAsItsPolygonsEachOneChain) {
  options_.gate_kind = gate_kinds::AbsoluteScale{};
  add_line_file("Misc", line_layer({named_row("MULTIPOLYGON (((0 0,0 10,125 10,0 0)),"
                                              "((1000 0,1000 20,1250 20,1000 0)))",
                                              "area")},
                                   wkbMultiPolygon));
  const std::vector<MultiLine> lines = parts();
  ASSERT_EQ(lines.size(), 2u);
  // The second polygon lies past the corner at 600 m, on the line's northward leg.
  EXPECT_EQ(lines[0].points, (std::vector<Point>{{0, 0, 0},
                                                 {0, 0, 10},
                                                 {100, 0, 10},
                                                 {0, 0, 0},
                                                 {600, 200, 0},
                                                 {600, 200, 20},
                                                 {600, 400, 20},
                                                 {600, 200, 0}}));
  EXPECT_EQ(
      lines[0].segments,
      (std::vector<Segment>{kel_geometry::new_segment(0, 1), kel_geometry::new_segment(1, 2),
                            kel_geometry::new_segment(2, 3), kel_geometry::new_segment(4, 5),
                            kel_geometry::new_segment(5, 6), kel_geometry::new_segment(6, 7)}));
  EXPECT_EQ(lines[0].header.attributes, named_kind("area", "Misc"));
}

TEST_F(Profile, NoNameSetBeforeAnythingIsOpened) {
  EXPECT_EQ(import(std::nullopt).error().text(), "No name set");
  options_.feature_name.reset();
  EXPECT_EQ(import(options_).error().text(), "No name set");
  // The position line is loaded first: its failure wins.
  EXPECT_EQ(profiles::parse_file(folder_.path(), "nothing.shp", std::nullopt, InMemoryTarget{})
                .get()
                .error()
                .text(),
            "GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '" +
                (folder_ / "nothing.shp").string() + ": No such file or directory'");
}

TEST_F(Profile, FeatureIndexChoosesThePositionLine) {
  testing::write_shapefile(folder_ / "P1_location.shp",
                           {"location",
                            wkbLineString,
                            25832,
                            {{"name", OFTString}},
                            {named_row("LINESTRING (0 0,10 0)", "first"),
                             named_row("LINESTRING (5 5,5 25)", "second")}});
  options_.feature_idx = 1;
  const std::vector<MultiLine> lines = parts();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].points, (std::vector<Point>{{5, 5, 0}, {5, 25, 0}}));
}

}  // namespace
}  // namespace kel_parsers::gdal_based
