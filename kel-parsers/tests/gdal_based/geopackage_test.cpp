// The GeoPackage reader on GeoPackages written through OGR.
#include "kel_parsers/gdal_based/geopackage.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::AttributeKey;
using kel_geometry::MultiLine;
using kel_geometry::PointSet;
using testing::Layer;

// The sites lie at x = 1, 2, 3 and so on with y = 47, and the height is a hundred times x. The
// second site is thus POINT (2 47) with height 200, so the tests can tell from a point or a height
// which row was read.
Layer sites_layer(std::string name, std::vector<std::string> site_names, int epsg = 4326) {
  Layer layer{std::move(name), wkbPoint, epsg, {{"name", OFTString}, {"height", OFTReal}}, {}};
  double x = 1;
  for (std::string& site : site_names) {
    // fmt writes the double 2.0 as "2", which gives "POINT (2 47)". The name is moved out of the
    // by-value vector and not read again.
    layer.rows.push_back({fmt::format("POINT ({} 47)", x), {std::move(site), x * 100}});
    x += 1;
  }
  return layer;
}

class Sites : public ::testing::Test {
 protected:
  // The file name is fixed, and ImportErrors counts on each call replacing the file of the one
  // before.
  void write(const std::vector<Layer>& layers) {
    testing::write_vector_file(folder_ / "sites.gpkg", "GPKG", layers);
  }
  std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> headers(
      GdalHeaderOptions options) {
    return geopackage::parse_geopackage_header(folder_.path(), "sites.gpkg", options);
  }
  testing::ImportRun import(std::optional<ReaderImportOptions> options) {
    return testing::run_import(geopackage::import_geopackage, folder_.path(), "sites.gpkg",
                               std::move(options));
  }

  // GoogleTest builds a new fixture for each test, so no test finds the GeoPackage of another.
  testing::TempFolder folder_;
};

TEST_F(Sites, HeaderListsLayerAfterLayer) {
  // The third layer has no features and adds no header, nor does it fail the listing. The second
  // has a reference system of its own, which tells its header apart.
  write({sites_layer("Gipfel", {"Säntis", "Altmann"}), sites_layer("Hütten", {"Tierwis"}, 2056),
         sites_layer("leer", {})});
  auto listed = headers(new_gdal_header_options(GdalGeometryKind::PointSet));
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  std::vector<std::string> names;
  for (const FileHeader& header : *listed) names.push_back(header.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Säntis", "Altmann", "Tierwis"}));
  EXPECT_EQ(listed->at(0).srs->epsg, 4326);
  EXPECT_EQ(listed->at(2).srs->epsg, 2056);
  // Tierwis is the first site of its own layer, so its height is 100. The numbers at the end are
  // the type codes, 3 for text and 2 for reals.
  EXPECT_EQ(listed->at(2).attributes,
            (std::vector<HeaderAttribute>{{AttributeKey::custom("name"), std::string("Tierwis"), 3},
                                          {AttributeKey::custom("height"), 100.0, 2}}));
  // Asking for a kind that no layer holds gives an empty list and not an error.
  EXPECT_TRUE(headers(new_gdal_header_options(GdalGeometryKind::MultiLine))->empty());
}

TEST_F(Sites, HeaderForOtherKindsOpensNothing) {
  // No file of this name was written. The listing succeeds nevertheless, so for this kind the
  // answer must come before any attempt to open the file.
  auto listed = geopackage::parse_geopackage_header(
      folder_.path(), "missing.gpkg", new_gdal_header_options(GdalGeometryKind::Voxet));
  ASSERT_TRUE(listed.has_value());
  EXPECT_TRUE(listed->empty());
}

TEST_F(Sites, HeaderFailsWholeWhenALaterLayerFails) {
  // The value has the `#` and the length of a colour but no hexadecimal digit in it, so it is
  // taken for a colour and then refused.
  Layer bad{"bad",
            wkbPoint,
            std::nullopt,
            {{"farbe", OFTString}},
            {{"POINT (0 0)", {std::string("#XYZXYZ")}}}};
  // The good layer comes first and has no `farbe` field. Its header would be ready when the second
  // layer fails, yet the caller gets the error alone.
  write({sites_layer("good", {"a"}), bad});
  GdalHeaderOptions options = new_gdal_header_options(GdalGeometryKind::PointSet);
  options.color_attribute = "farbe";
  auto listed = headers(options);
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().text(), "Invalid hexadecimal found.");
}

TEST_F(Sites, ImportByNameTakesTheFirstLayerHoldingIt) {
  write({sites_layer("first", {"a"}), sites_layer("second", {"b", "target"}),
         sites_layer("third", {"target"})});
  testing::ImportRun run = import(testing::options_named("target"));
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.collection->header.name, "target");
  // "target" stands second in its layer here, hence x = 2 and height 200. Taken from the third
  // layer it would be x = 1 and height 100.
  EXPECT_EQ(run.part<PointSet>(0).points, (std::vector<kel_geometry::Point>{{2, 47, 0}}));
  EXPECT_EQ(run.collection->header.attributes.back().second, kel_geometry::AttributeValue(200.0));
}

TEST_F(Sites, ImportWithoutNameTakesTheFeatureWithIdZero) {
  // OGR numbers a GeoPackage's features from 1: there is no feature 0 to take.
  write({sites_layer("Gipfel", {"Säntis", "Altmann"})});
  EXPECT_EQ(import(std::nullopt).error(), "Empty geopackage layer.");

  // Renumbered so that the second site has the id 0.
  {
    // Declared before the dataset and therefore destroyed after it, so it is still there while the
    // dataset closes.
    const confinement::LocalFileAccess local_files;
    Dataset dataset(GDALOpenEx((folder_ / "sites.gpkg").c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE,
                               nullptr, nullptr, nullptr));
    ASSERT_TRUE(dataset);
    // The UPDATE has no result set, so there is no layer to release. The end of the block closes
    // the dataset, which writes the change out before the import opens the file.
    GDALDatasetExecuteSQL(dataset.get(), "UPDATE Gipfel SET fid = 0 WHERE fid = 2", nullptr,
                          nullptr);
  }
  testing::ImportRun run = import(std::nullopt);
  ASSERT_TRUE(run.result.has_value()) << run.error();
  // Without a requested name the collection is called after the layer; the site's own name is
  // found among the attributes alone.
  EXPECT_EQ(run.collection->header.name, "Gipfel");
  EXPECT_EQ(run.collection->header.attributes.front().second,
            kel_geometry::AttributeValue(std::string("Altmann")));
  EXPECT_EQ(run.part<PointSet>(0).points, (std::vector<kel_geometry::Point>{{2, 47, 0}}));
}

TEST_F(Sites, ImportOfLinesAndPolygons) {
  // wkbUnknown lets one layer hold both lines and polygons.
  write({{"tracks",
          wkbUnknown,
          3857,
          {{"name", OFTString}},
          {{"MULTILINESTRING ((0 0,1 0),(5 5,6 6,7 7))", {std::string("tour")}},
           {"POLYGON ((0 0,4 0,4 4,0 0))", {std::string("area")}}}}});
  testing::ImportRun tour = import(testing::options_named("tour"));
  ASSERT_TRUE(tour.result.has_value()) << tour.error();
  EXPECT_EQ(tour.part<MultiLine>(0).points.size(), 5u);
  // A line of n points has n - 1 segments: 1 + 2 = 3 for the lines of 2 and 3 points. A fourth
  // segment would mean that the two lines had been joined.
  EXPECT_EQ(tour.part<MultiLine>(0).segments.size(), 3u);
  testing::ImportRun area = import(testing::options_named("area"));
  ASSERT_TRUE(area.result.has_value()) << area.error();
  // The ring has four points, the last repeating the first, which makes three edges.
  EXPECT_EQ(area.part<MultiLine>(0).segments.size(), 3u);
}

TEST_F(Sites, ImportErrors) {
  write({sites_layer("Gipfel", {"a"})});
  EXPECT_EQ(import(testing::options_named("nowhere")).error(),
            "Desired GDAL feature not found in file (sites.gpkg).");
  write({sites_layer("leer", {})});
  EXPECT_EQ(import(std::nullopt).error(), "Empty geopackage layer.");
  // A GeoPackage holding just a raster opens without any vector layer. That is a different error
  // from a layer without features, but a search by name ends in the same "not found" for it.
  testing::write_raster(folder_ / "sites.gpkg", "GPKG");
  EXPECT_EQ(import(std::nullopt).error(), "Empty GDAL dataset.");
  EXPECT_EQ(import(testing::options_named("a")).error(),
            "Desired GDAL feature not found in file (sites.gpkg).");
  // The empty geometry text gives a feature that is found by its name but has no point, so the
  // import gets past the search and fails on the geometry.
  write({{"points", wkbPoint, std::nullopt, {{"name", OFTString}}, {{"", {std::string("e")}}}}});
  ReaderImportOptions points = testing::options_named("e");
  points.geometry_kind = GdalGeometryKind::PointSet;
  EXPECT_EQ(import(points).error(), "GDAL file contains no compatible points. Cannot upload.");
}

}  // namespace
}  // namespace kel_parsers::gdal_based
