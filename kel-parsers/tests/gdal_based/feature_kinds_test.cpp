// Every feature of a file is listed with its kind by the formats that list features one by one,
// and imported whole; a feature of no kind is refused naming it, in the listing and the import.
#include "kel_parsers/gdal_based/feature_kinds.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

namespace fs = std::filesystem;
using kel_geometry::MultiLine;
using kel_geometry::Point;

struct Format {
  std::string label;
  std::function<std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport>(
      const fs::path&, const std::string&, const GdalHeaderOptions&)>
      header;
  std::function<testing::ImportRun(const fs::path&, const std::string&, ReaderImportOptions)>
      import;
};

std::vector<Format> formats() {
  return {{"shapefile", shapefile::parse_header,
           [](const fs::path& folder, const std::string& file, ReaderImportOptions options) {
             return testing::run_import(shapefile::import_shapefile, folder, file, options);
           }},
          {"GeoPackage", geopackage::parse_geopackage_header,
           [](const fs::path& folder, const std::string& file, ReaderImportOptions options) {
             return testing::run_import(geopackage::import_geopackage, folder, file, options);
           }}};
}

void write_lines(const fs::path& path, const std::string& third) {
  testing::write_vector_file(path, "GeoJSON",
                             {{"lines",
                               wkbUnknown,
                               std::nullopt,
                               {{"name", OFTString}},
                               {{"LINESTRING (0 0,1 1)", {std::string("L1")}},
                                {"LINESTRING (2 2,3 3)", {std::string("L2")}},
                                {third, {std::string("L3")}}}}});
}

TEST(FeatureKinds, ACollectionOfLinesIsListedAndImportedWhole) {
  testing::TempFolder folder;
  write_lines(folder / "lines.geojson",
              "GEOMETRYCOLLECTION (LINESTRING (0 0,1 0),LINESTRING (0 1,1 1),"
              "LINESTRING (0 2,1 2,2 2))");
  for (const Format& format : formats()) {
    SCOPED_TRACE(format.label);
    const auto listed = format.header(folder.path(), "lines.geojson",
                                      new_gdal_header_options(GdalGeometryKind::MultiLine));
    ASSERT_TRUE(listed.has_value()) << listed.error().text();
    std::vector<std::string> names;
    for (const FileHeader& header : *listed) {
      names.push_back(header.name);
      EXPECT_EQ(header.geometry_kind, GdalGeometryKind::MultiLine);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"L1", "L2", "L3"}));
    ReaderImportOptions options = testing::options_named("L3");
    options.geometry_kind = GdalGeometryKind::MultiLine;
    const testing::ImportRun run = format.import(folder.path(), "lines.geojson", options);
    ASSERT_TRUE(run.result.has_value()) << run.error();
    EXPECT_EQ(run.part<MultiLine>(0).points,
              (std::vector<Point>{
                  {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}, {1, 2, 0}, {2, 2, 0}}));
    EXPECT_EQ(run.part<MultiLine>(0).segments.size(), 4u);
  }
}

TEST(FeatureKinds, AFeatureOfNoKindIsRefusedNamingIt) {
  const struct {
    std::string wkt;
    std::string refusal;
  } cases[] = {
      {"GEOMETRYCOLLECTION (POINT (5 5),LINESTRING (0 0,1 1))",
       "feature 2 of lines.geojson is a Geometry Collection not of points alone or lines alone, "
       "which no format imports"},
      {"GEOMETRYCOLLECTION (POLYGON ((0 0,1 0,1 1,0 0)))",
       "feature 2 of lines.geojson is a Geometry Collection not of points alone or lines alone, "
       "which no format imports"},
  };
  testing::TempFolder folder;
  for (const auto& item : cases) {
    write_lines(folder / "lines.geojson", item.wkt);
    for (const Format& format : formats()) {
      SCOPED_TRACE(item.wkt + ", " + format.label);
      for (const GdalGeometryKind kind :
           {GdalGeometryKind::MultiLine, GdalGeometryKind::PointSet}) {
        const auto listed =
            format.header(folder.path(), "lines.geojson", new_gdal_header_options(kind));
        ASSERT_FALSE(listed.has_value());
        EXPECT_EQ(listed.error().text(), item.refusal);
      }
      // Whether another feature is named or the first is taken.
      EXPECT_EQ(format.import(folder.path(), "lines.geojson", testing::options_named("L1")).error(),
                item.refusal);
      EXPECT_EQ(format
                    .import(folder.path(), "lines.geojson",
                            testing::options_of_kind(GdalGeometryKind::MultiLine))
                    .error(),
                item.refusal);
    }
  }
}

}  // namespace
}  // namespace kel_parsers::gdal_based
