// The merged shapefile reader: point clouds with per-point properties.
#include "kel_parsers/gdal_based/merge_shapefile_parser.hpp"

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::NumericColumn;
using kel_geometry::OptionalColumn;
using kel_geometry::PointSet;
using testing::Layer;
using testing::Null;

// The rows have to give their values in the order of the fields: depth, id, label. The geometry
// type is a parameter, so that the error cases can reuse the same fields.
Layer samples(std::vector<testing::FeatureRow> rows, OGRwkbGeometryType type = wkbPoint) {
  return {"samples",
          type,
          25832,
          {{"depth", OFTReal}, {"id", OFTInteger}, {"label", OFTString}},
          std::move(rows)};
}

class PointCloud : public ::testing::Test {
 protected:
  // The file name stays the same, so a test can write one case after the other and read each with
  // the default argument.
  void write(const Layer& layer) { testing::write_shapefile(folder_ / "samples.shp", layer); }
  testing::ImportRun import(std::optional<ReaderImportOptions> options,
                            const std::string& file = "samples.shp") {
    return testing::run_import(merge_shapefile_parser::import_merged_shapefile, folder_.path(),
                               file, std::move(options));
  }
  std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> header(
      GdalGeometryKind kind, const std::string& file = "samples.shp") {
    // Just the kind of the options varies; a listing that asks for anything but points is answered
    // without the file.
    return merge_shapefile_parser::parse_merged_shapefile_header(folder_.path(), file,
                                                                 new_gdal_header_options(kind));
  }

  testing::TempFolder folder_;
};

TEST_F(PointCloud, RecordsBecomePointsAndFieldsProperties) {
  // The missing depth stands in the second record, not in the first: the first record's values
  // settle the type of each column, as the error cases show.
  write(samples({{"POINT (1 2)", {10.5, 1, std::string("Kies")}},
                 {"POINT (3 4)", {Null{}, 2, std::string("Sand")}},
                 {"POINT (5 6)", {30.0, 3, std::string("Ton")}}}));
  testing::ImportRun run = import(testing::options_named("Bohrkerne"));
  ASSERT_TRUE(run.result.has_value()) << run.error();
  // The name of the collection is the requested one; the header listing below uses "samples"
  // instead.
  EXPECT_EQ(run.collection->header.name, "Bohrkerne");
  ASSERT_EQ(run.collection->parts.size(), 1u);
  const PointSet& cloud = run.part<PointSet>(0);
  EXPECT_EQ(cloud.points, (std::vector<kel_geometry::Point>{{1, 2, 0}, {3, 4, 0}, {5, 6, 0}}));
  const auto& properties = cloud.header.properties;
  ASSERT_EQ(properties.size(), 3u);
  EXPECT_EQ(properties[0].name, "depth");
  // A numeric column keeps its values and a flag for each missing one. The gap at index 1 is
  // stored as 0.0 with its flag set, so that the column stays as long as the list of points.
  EXPECT_EQ(std::get<NumericColumn<double>>(properties[0].data),
            (NumericColumn<double>{{10.5, 0.0, 30.0}, {false, true, false}}));
  // The field has 32-bit integers, and the column widens them to 64 bits.
  EXPECT_EQ(std::get<NumericColumn<std::int64_t>>(properties[1].data).values,
            (std::vector<std::int64_t>{1, 2, 3}));
  // Text columns have no flags; they hold optionals, in which a missing text is an empty entry.
  EXPECT_EQ(std::get<OptionalColumn<std::string>>(properties[2].data),
            (OptionalColumn<std::string>{"Kies", "Sand", "Ton"}));
}

TEST_F(PointCloud, HeaderListsThePropertiesOfTheFirstRecord) {
  write(samples({{"POINT (1 2)", {10.5, 1, std::string("Kies")}}}));
  auto listed = header(GdalGeometryKind::PointSet);
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  ASSERT_EQ(listed->size(), 1u);
  const FileHeader& only = listed->at(0);
  EXPECT_EQ(only.name, "samples");
  EXPECT_EQ(only.object_start, 0);
  EXPECT_EQ(only.geometry_kind, GdalGeometryKind::PointSet);
  // Field types become property types in field order: OFTReal gives Float64, OFTInteger Int64 and
  // OFTString String.
  EXPECT_EQ(only.properties, (std::vector<HeaderProperty>{{"depth", PropertyType::Float64, false},
                                                          {"id", PropertyType::Int64, false},
                                                          {"label", PropertyType::String, false}}));
  kel_helper::tracing::ScopedCapture capture;
  // missing.shp does not exist, so the empty list without an error shows that the kind is checked
  // before the file is opened. The event is the one trace that the request leaves.
  EXPECT_TRUE(header(GdalGeometryKind::MultiLine, "missing.shp")->empty());
  EXPECT_TRUE(testing::has_event(capture, "Unknown file type: MultiLine"));
}

TEST_F(PointCloud, ErrorTexts) {
  // The first record has no depth, so there is no value from which to take the column's type. The
  // same gap in a later record is accepted, as the first test shows.
  write(samples({{"POINT (1 2)", {Null{}, 1, std::string("a")}}}));
  EXPECT_EQ(import(testing::options_named("m")).error(), "Unsupported property type");
  EXPECT_EQ(header(GdalGeometryKind::PointSet).error().text(), "Unsupported property type");
  // Even a multipoint of one point is refused: one record has to stand for exactly one point.
  write(samples({{"MULTIPOINT ((1 2))", {1.0, 1, std::string("a")}}}, wkbMultiPoint));
  EXPECT_EQ(import(testing::options_named("m")).error(), "Expected single point geometries");
  write(samples({{"LINESTRING (1 2,3 4)", {1.0, 1, std::string("a")}}}, wkbLineString));
  EXPECT_EQ(import(testing::options_named("m")).error(),
            "The MergeShapefileParser only supports pointsets");
  // The file still holds the line from above, yet the missing name is reported, so the name is
  // checked before the geometry. Absent options and options without a name give the same error.
  EXPECT_EQ(import(std::nullopt).error(), "No model name provided");
  EXPECT_EQ(import(ReaderImportOptions{}).error(), "No model name provided");
  // With neither a file nor a name the opening error wins: the file is opened first, then the name
  // is checked.
  EXPECT_TRUE(import(std::nullopt, "gone.shp").error().starts_with("GDAL method 'GDALOpenEx'"));
  // A raster is no vector file: the refusal names the driver that would have read it.
  testing::write_raster(folder_ / "raster.tif");
  const std::string not_a_vector_file =
      testing::unused_driver_refusal(folder_ / "raster.tif", "GTiff");
  EXPECT_EQ(import(testing::options_named("m"), "raster.tif").error(), not_a_vector_file);
  EXPECT_EQ(header(GdalGeometryKind::PointSet, "raster.tif").error().text(), not_a_vector_file);
  // A layer without records fails in both calls, but with a text of its own in each.
  write(samples({}));
  EXPECT_EQ(import(testing::options_named("m")).error(), "Empty GDAL dataset");
  EXPECT_EQ(header(GdalGeometryKind::PointSet).error().text(), "Empty geometry");
}

TEST_F(PointCloud, ValuesNeverLandOnAnotherPoint) {
  // A record without geometry would give its values no point of their own.
  write(samples({{"POINT (1 2)", {1.0, 1, std::string("a")}}, {"", {2.0, 2, std::string("b")}}}));
  EXPECT_EQ(import(testing::options_named("m")).error(), "Expected single point geometries");
  // A value of another kind than the first record's is refused.
  testing::write_shapefile(folder_ / "mixed.shp",
                           {"m",
                            wkbPoint,
                            std::nullopt,
                            {{"v", OFTString}},
                            {{"POINT (0 0)", {std::string("x")}}, {"POINT (1 1)", {Null{}}}}});
  // The second record's text is missing, and the import succeeds: a gap after the first record is
  // allowed.
  testing::ImportRun run = import(testing::options_named("m"), "mixed.shp");
  ASSERT_TRUE(run.result.has_value()) << run.error();
  // The gap becomes an empty entry at index 1, so the column has two entries for the two points.
  EXPECT_EQ(std::get<OptionalColumn<std::string>>(run.part<PointSet>(0).header.properties[0].data),
            (OptionalColumn<std::string>{"x", std::nullopt}));
}

}  // namespace
}  // namespace kel_parsers::gdal_based
