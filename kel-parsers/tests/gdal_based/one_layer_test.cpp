// The readers that read one layer, on files of several layers written through OGR: a KML file of
// two folders, a GeoPackage of two tables, and a GPX file whose waypoints are empty beside a track.
#include "kel_parsers/gdal_based/one_layer.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/merge_shapefile_parser.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "kel_parsers/gdal_based/shapefile_collection.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::MultiLine;
using kel_geometry::PointSet;
using testing::Layer;

// The two points come back as the points (7, 50) and (8, 51) at the end of the last test, in the
// order written here, and they count as two of the three headers the GeoPackage reader lists.
Layer storms() {
  return {"storms",
          wkbPoint,
          4326,
          {{"name", OFTString}},
          {{"POINT (7 50)", {std::string("Kyrill")}}, {"POINT (8 51)", {std::string("Lothar")}}}};
}
// The layer's name, not its feature's, is what the refusal quotes, so renaming CFM7 changes the
// expected message.
Layer faults() {
  return {"CFM7", wkbPoint, 4326, {{"name", OFTString}}, {{"POINT (9 52)", {std::string("F1")}}}};
}

// A reader's answer for one file: its error's text, or empty when it succeeded.
struct OneLayerCall {
  // The label only tells the calls apart in a failure's trace; the format is compared, as it is
  // the wording each reader puts into its refusal.
  std::string label;
  std::string format;
  std::function<std::string(const std::filesystem::path&, const std::string&)> error;
};

// Asks for point sets, the kind of both test layers, so that a refusal cannot be put down to a
// file without matching geometry. A reader that succeeds gives the empty string, which then fails
// the text comparison instead of reading an error that is not there.
template <typename Listing>
std::string listing_error(Listing list, const std::filesystem::path& folder,
                          const std::string& file) {
  const auto listed = list(folder, file, new_gdal_header_options(GdalGeometryKind::PointSet));
  return listed ? std::string() : listed.error().text();
}

// The options come by value, so moving them on uses up this call's copy only; the caller's stay
// whole for the next file.
template <typename Import>
std::string import_error(Import import, const std::filesystem::path& folder,
                         const std::string& file, std::optional<ReaderImportOptions> options) {
  return testing::run_import(import, folder, file, std::move(options)).error();
}

// Puts readers of different signatures behind one callable type, so that the test can run them all
// in one loop. A further reader of one layer needs only its entries here.
std::vector<OneLayerCall> one_layer_calls() {
  namespace fs = std::filesystem;
  // Kyrill is a feature of storms() alone. The shapefile import by this name must be refused all
  // the same: a name found in one layer does not settle which layer is meant.
  ReaderImportOptions named_point_set = testing::options_named("Kyrill");
  named_point_set.geometry_kind = GdalGeometryKind::PointSet;
  return {
      {"shapefile header", "shapefile",
       [](const fs::path& folder, const std::string& file) {
         return listing_error(shapefile::parse_header, folder, file);
       }},
      {"shapefile import", "shapefile",
       [](const fs::path& folder, const std::string& file) {
         return import_error(shapefile::import_shapefile, folder, file, std::nullopt);
       }},
      {"shapefile import by name", "shapefile",
       [=](const fs::path& folder, const std::string& file) {
         // The capture by value matters: the returned calls outlive named_point_set, a local of
         // this function, and a reference to it would dangle.
         return import_error(shapefile::import_shapefile, folder, file, named_point_set);
       }},
      {"shapefile collection header", "shapefile collection",
       [](const fs::path& folder, const std::string& file) {
         return listing_error(shapefile_collection::parse_header, folder, file);
       }},
      {"shapefile collection import", "shapefile collection",
       [=](const fs::path& folder, const std::string& file) {
         return import_error(shapefile_collection::import_shapefile_collection, folder, file,
                             named_point_set);
       }},
      {"merged shapefile header", "merged shapefile",
       [](const fs::path& folder, const std::string& file) {
         return listing_error(merge_shapefile_parser::parse_merged_shapefile_header, folder, file);
       }},
      {"merged shapefile import", "merged shapefile",
       [=](const fs::path& folder, const std::string& file) {
         return import_error(merge_shapefile_parser::import_merged_shapefile, folder, file,
                             named_point_set);
       }},
  };
}

// Two files and seven calls give fourteen refusals. For storms.gpkg and the merged import the text
// begins "storms.gpkg holds 2 layers with features (storms, CFM7): the merged shapefile format
// reads one".
TEST(OneLayerReaders, RefuseAFileWithSeveralLayersHoldingFeaturesNamingThemAndTheOtherFormat) {
  testing::TempFolder folder;
  // The order of the layers here is the order of the names in the message.
  testing::write_vector_file(folder / "storms.kml", "KML", {storms(), faults()});
  // A table without features between them holds nothing that would be dropped.
  testing::write_vector_file(folder / "storms.gpkg", "GPKG",
                             {storms(), {"empty", wkbPoint, 4326, {}, {}}, faults()});
  for (const std::string file : {"storms.kml", "storms.gpkg"}) {
    for (const OneLayerCall& call : one_layer_calls()) {
      SCOPED_TRACE(file + ", " + call.label);
      // The count stays 2 for the GeoPackage of three tables, as its table without features is
      // neither counted nor named.
      EXPECT_EQ(call.error(folder.path(), file),
                file + " holds 2 layers with features (storms, CFM7): the " + call.format +
                    " format reads one; choose the GeoPackage format to import every layer");
    }
    // As the refusal says, the GeoPackage format lists the features of both.
    const auto every = geopackage::parse_geopackage_header(
        folder.path(), file, new_gdal_header_options(GdalGeometryKind::PointSet));
    ASSERT_TRUE(every.has_value()) << every.error().text();
    // Two storms and one fault; the empty table adds no header.
    EXPECT_EQ(every->size(), 3u);
  }
}

TEST(OneLayerReaders, ReadTheOneLayerHoldingFeaturesWhereverItStands) {
  testing::TempFolder folder;
  // GDAL writes a multi-line as a track; its waypoints, the file's first layer, stay empty, and
  // the track's vertices are listed again as the layer track_points.
  testing::write_vector_file(folder / "walk.gpx", "GPX",
                             {{"tracks",
                               wkbMultiLineString,
                               4326,
                               {{"name", OFTString}},
                               {{"MULTILINESTRING ((7 50,7.5 50.5,8 50))", {std::string("T1")}}}}});
  // That this succeeds shows that track_points is not counted as a second layer with features,
  // which would bring the refusal of the test above.
  const auto listed = shapefile::parse_header(folder.path(), "walk.gpx",
                                              new_gdal_header_options(GdalGeometryKind::MultiLine));
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).name, "T1");
  // Without options nothing names the layer, so the reader has to pass over the empty waypoints by
  // itself.
  const testing::ImportRun track =
      testing::run_import(shapefile::import_shapefile, folder.path(), "walk.gpx", std::nullopt);
  ASSERT_TRUE(track.result.has_value()) << track.error();
  // The collection bears the layer's name, while the header listed above bears the feature's, T1.
  EXPECT_EQ(track.collection->header.name, "tracks");
  EXPECT_EQ(track.part<MultiLine>(0).points,
            (std::vector<kel_geometry::Point>{{7, 50, 0}, {7.5, 50.5, 0}, {8, 50, 0}}));

  // A GeoPackage whose first table is empty, and whose attribute table holds no geometry.
  testing::write_vector_file(
      folder / "sites.gpkg", "GPKG",
      {{"empty", wkbPoint, 4326, {}, {}},
       {"notes", wkbNone, std::nullopt, {{"text", OFTString}}, {{"", {std::string("no place")}}}},
       storms()});
  // The name given here is a layer's, not a feature's as in the shapefile import. The one feature
  // of notes has no geometry, so it does not make a second layer to choose from.
  const testing::ImportRun cloud =
      testing::run_import(merge_shapefile_parser::import_merged_shapefile, folder.path(),
                          "sites.gpkg", testing::options_named("storms"));
  ASSERT_TRUE(cloud.result.has_value()) << cloud.error();
  EXPECT_EQ(cloud.part<PointSet>(0).points,
            (std::vector<kel_geometry::Point>{{7, 50, 0}, {8, 51, 0}}));
}

}  // namespace
}  // namespace kel_parsers::gdal_based
