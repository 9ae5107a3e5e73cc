// Header inspection through the driver of GeoJSON files whose features give what the file does
// not: a reference system on each geometry, and a geometry collection among lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "kel_api/driver/header_inspection.hpp"

namespace kel3_api {
namespace {

namespace fs = std::filesystem;

// Type 2, which the driver maps to the MultiLine kind.
constexpr std::int32_t kLinesGeometryType = 2;

// One GeoJSON feature whose "crs" member sits inside the geometry, with neither feature nor
// collection repeating it. The name is pasted in unescaped, so it must not contain quotes or
// backslashes.
std::string utm_line(const std::string& name) {
  return R"({"type":"Feature","properties":{"name":")" + name +
         R"("},"geometry":{"type":"LineString","crs":{"type":"name","properties":)"
         R"({"name":"EPSG:25832"}},"coordinates":[[500000,5700000],[500100,5700100]]}})";
}

TEST(GisFeaturesInspection, TheGeometriesReferenceSystemIsTheFiles) {
  kel_parsers::gdal_based::testing::TempFolder folder;
  // The stream is a temporary: it is destroyed at the end of this statement, which flushes and
  // closes the file before the driver opens it.
  std::ofstream(folder / "lines.geojson")
      << R"({"type":"FeatureCollection","features":[)" + utm_line("A") + "," + utm_line("B") + "]}";
  // The format selects the driver's reader, not the file type, so the same GeoJSON file goes
  // through all three.
  for (const InputFormat format :
       {InputFormat::SHP, InputFormat::GPKG, InputFormat::SHPCOLLECTION}) {
    SCOPED_TRACE(static_cast<int>(format));
    const auto headers =
        parse_file_header(format, kLinesGeometryType, folder.path(), "lines.geojson");
    ASSERT_TRUE(headers.has_value()) << headers.error().text();
    // Without this check an empty list would skip the loop below and pass with nothing compared.
    ASSERT_FALSE(headers->empty());
    for (const kel_parsers::FileHeader& header : *headers) {
      ASSERT_TRUE(header.srs.has_value());
      EXPECT_EQ(header.srs->epsg, 25832);
    }
  }
}

// Both collections hold the same three lines, once directly and once nested, and must give the
// same listing.
TEST(GisFeaturesInspection, ACollectionOfLinesIsListedAmongTheLines) {
  // Its lines as lines, or in multi-lines and collections of their own.
  for (const std::string collection :
       {"GEOMETRYCOLLECTION (LINESTRING (0 0,1 0),LINESTRING (0 1,1 1),LINESTRING (0 2,1 2))",
        "GEOMETRYCOLLECTION (MULTILINESTRING ((0 0,1 0),(0 1,1 1)),"
        "GEOMETRYCOLLECTION (LINESTRING (0 2,1 2)))"}) {
    SCOPED_TRACE(collection);
    kel_parsers::gdal_based::testing::TempFolder folder;
    kel_parsers::gdal_based::testing::write_vector_file(
        folder / "lines.geojson", "GeoJSON",
        {kel_parsers::gdal_based::testing::two_lines_and(collection)});
    for (const InputFormat format : {InputFormat::SHP, InputFormat::GPKG}) {
      SCOPED_TRACE(static_cast<int>(format));
      const auto headers =
          parse_file_header(format, kLinesGeometryType, folder.path(), "lines.geojson");
      ASSERT_TRUE(headers.has_value()) << headers.error().text();
      std::vector<std::string> names;
      for (const kel_parsers::FileHeader& header : *headers) names.push_back(header.name);
      // The collection adds a single name to those of the two plain lines; its three inner lines
      // are not listed one by one, which would make five.
      EXPECT_EQ(names, (std::vector<std::string>{"L1", "L2", "L3"}));
    }
    const auto layer = parse_file_header(InputFormat::SHPCOLLECTION, kLinesGeometryType,
                                         folder.path(), "lines.geojson");
    ASSERT_TRUE(layer.has_value()) << layer.error().text();
    // This format yields one header for the layer as a whole, not one per feature.
    EXPECT_EQ(layer->size(), 1U);
  }
}

}  // namespace
}  // namespace kel3_api
