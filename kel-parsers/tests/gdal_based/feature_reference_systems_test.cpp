// A GeoJSON file's reference system as its features give it: a `crs` on a feature or on its
// geometry is the system of the feature's coordinates, the file's where the file names none and
// every feature names the same one, and a file whose features are in different systems, or in
// another than the file names, is refused naming them, in header inspection and import alike.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

std::string named_crs(const std::string& name) {
  return R"({"type":"name","properties":{"name":")" + name + R"("}})";
}

// A feature at UTM coordinates, with `crs` members on the feature and on its geometry (none
// where empty).
std::string feature(const std::string& feature_crs, const std::string& geometry_crs) {
  const auto member = [](const std::string& crs) {
    return crs.empty() ? std::string() : R"("crs":)" + crs + ",";
  };
  return R"({"type":"Feature",)" + member(feature_crs) +
         R"("properties":{"name":"W1"},"geometry":{"type":"Point",)" + member(geometry_crs) +
         R"("coordinates":[500000,5700000]}})";
}

std::string collection(const std::string& crs, const std::vector<std::string>& features) {
  std::string text = R"({"type":"FeatureCollection",)";
  if (!crs.empty()) text += R"("crs":)" + crs + ",";
  text += R"("features":[)";
  for (std::size_t index = 0; index < features.size(); ++index) {
    text += (index == 0 ? "" : ",") + features[index];
  }
  return text + "]}";
}

struct Case {
  std::string label;
  std::string content;
  // The file's EPSG code, or the refusal that follows "the reference systems of x.geojson
  // differ: ".
  std::variant<std::int32_t, std::string> outcome;
};

TEST(FeatureReferenceSystems, AreTheFilesOrRefusedNamingTheFeatures) {
  const std::string utm = named_crs("EPSG:25832");
  const std::string mercator = named_crs("EPSG:3857");
  const Case cases[] = {
      {"every geometry in UTM", collection("", {feature("", utm), feature("", utm)}), 25832},
      {"every geometry in web Mercator", collection("", {feature("", mercator)}), 3857},
      {"every feature in UTM", collection("", {feature(utm, ""), feature(utm, "")}), 25832},
      {"a feature and its geometry naming UTM alike",
       collection("", {feature(utm, named_crs("urn:ogc:def:crs:EPSG::25832"))}), 25832},
      {"the file and its geometries in UTM", collection(utm, {feature("", utm)}), 25832},
      {"a geometry in WGS 84 by name", collection("", {feature("", named_crs("EPSG:4326"))}), 4326},
      {"a single feature", feature("", utm), 25832},
      {"a sequence", "\x1e" + feature("", utm) + "\n\x1e" + feature(utm, "") + "\n", 25832},
      {"two features in two systems", collection("", {feature("", utm), feature("", mercator)}),
       "feature 0 is in EPSG:25832, feature 1 in EPSG:3857"},
      {"a feature without crs after one in UTM",
       collection("", {feature("", utm), feature("", "")}),
       "feature 0 is in EPSG:25832, feature 1 in WGS 84 (it names none)"},
      {"a geometry in another system than the file's", collection(utm, {feature("", mercator)}),
       "the file is in EPSG:25832, feature 0 in EPSG:3857"},
      {"a feature in another system than its geometry", collection("", {feature(utm, mercator)}),
       "feature 0 is in EPSG:25832 and in EPSG:3857"},
      {"a sequence in two systems", "\x1e" + feature("", utm) + "\n\x1e" + feature(mercator, ""),
       "feature 0 is in EPSG:25832, feature 1 in EPSG:3857"},
  };
  testing::TempFolder folder;
  for (const Case& item : cases) {
    SCOPED_TRACE(item.label);
    std::ofstream(folder / "wells.geojson") << item.content;
    const auto options = new_gdal_header_options(GdalGeometryKind::PointSet);
    const auto shapefile_header = shapefile::parse_header(folder.path(), "wells.geojson", options);
    const auto geopackage_header =
        geopackage::parse_geopackage_header(folder.path(), "wells.geojson", options);
    const testing::ImportRun run = testing::run_import(shapefile::import_shapefile, folder.path(),
                                                       "wells.geojson", std::nullopt);
    if (const auto* epsg = std::get_if<std::int32_t>(&item.outcome)) {
      for (const auto* header : {&shapefile_header, &geopackage_header}) {
        ASSERT_TRUE(header->has_value()) << header->error().text();
        ASSERT_FALSE((*header)->empty());
        ASSERT_TRUE((*header)->front().srs.has_value());
        EXPECT_EQ((*header)->front().srs->epsg, *epsg);
      }
      ASSERT_TRUE(run.result.has_value()) << run.error();
      EXPECT_EQ(run.part<kel_geometry::PointSet>(0).points,
                (std::vector<kel_geometry::Point>{{500000, 5700000, 0}}));
    } else {
      const std::string refusal =
          "the reference systems of wells.geojson differ: " + std::get<std::string>(item.outcome);
      for (const auto* header : {&shapefile_header, &geopackage_header}) {
        ASSERT_FALSE(header->has_value());
        EXPECT_EQ(header->error().text(), refusal);
      }
      EXPECT_EQ(run.error(), refusal);
    }
  }
}

}  // namespace
}  // namespace kel_parsers::gdal_based
