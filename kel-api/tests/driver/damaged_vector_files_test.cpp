// Shapefiles and GeoPackages written through GDAL and then cut short, as an interrupted copy
// leaves them, or with a .dbf header that counts other records than the shapefile has shapes,
// imported and inspected through the driver against the Kel test server: GDAL still hands out
// what it can, so each must fail naming the file, and the server must keep nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "../server_fixture.hpp"
#include "file_request.hpp"
#include "fixtures.hpp"
#include "kel_api/driver/file_import.hpp"
#include "kel_api/driver/header_inspection.hpp"
#include "kel_api/feature_api.hpp"

namespace kel3_api {
namespace {

namespace fs = std::filesystem;
using kel_parsers::gdal_based::testing::Layer;

constexpr std::int32_t kPointSetType = 0;
constexpr std::int32_t kMultiLineType = 2;

// Three lines named A, B and C.
Layer lines() {
  return {"lines",
          wkbLineString,
          25832,
          {{"NAME", OFTString}},
          {{"LINESTRING (0 0,10 0)", {std::string("A")}},
           {"LINESTRING (0 5,10 5)", {std::string("B")}},
           {"LINESTRING (0 9,10 9)", {std::string("C")}}}};
}

// `count` points, each with its depth.
Layer points(int count) {
  Layer layer{"points", wkbPoint, 25832, {{"depth", OFTReal}}, {}};
  for (int i = 0; i < count; ++i) {
    layer.rows.push_back({"POINT (" + std::to_string(i) + " 1)", {-10.0 * i}});
  }
  return layer;
}

// A file of the dataset cut short by some bytes, as an interrupted copy leaves it.
struct CutShort {
  std::string file;
  std::uintmax_t bytes;
};
// The record count of the shapefile's .dbf header rewritten, as a tool that changed the table
// and not its header leaves it.
struct DbfCounting {
  std::uint32_t records;
};
using Damage = std::variant<CutShort, DbfCounting>;

// The error of points.shp of 5 points whose .dbf header counts `records`.
std::string disagreeing_dbf(int records) {
  return "points.shp is damaged or incomplete: the record count of its attribute table "
         "points.dbf (" +
         std::to_string(records) + ") differs from its number of shapes (5)";
}

struct DamagedFile {
  std::string label;
  InputFormat format;
  std::int32_t geometry_type;
  std::string file;
  Layer layer;
  Damage damage;
  std::optional<std::string> feature_name;
  std::string error_start;
};

class DamagedVectorFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto client = testing::connect_demo(server_);
    ASSERT_TRUE(client.has_value()) << client.error().text();
    client_ = std::move(*client);
  }

  // Writes the case's file in a folder of its own and damages it.
  fs::path write_damaged(const DamagedFile& c) {
    const fs::path folder = folder_ / c.label;
    fs::create_directory(folder);
    const fs::path path = folder / c.file;
    if (path.extension() == ".gpkg") {
      kel_parsers::gdal_based::testing::write_vector_file(path, "GPKG", {c.layer});
    } else {
      kel_parsers::gdal_based::testing::write_shapefile(path, c.layer);
    }
    if (const auto* cut = std::get_if<CutShort>(&c.damage)) {
      fs::resize_file(folder / cut->file, fs::file_size(folder / cut->file) - cut->bytes);
    } else {
      kel_parsers::gdal_based::testing::set_dbf_record_count(
          fs::path(path).replace_extension(".dbf"), std::get<DbfCounting>(c.damage).records);
    }
    return path;
  }

  kel_testing::TestServer server_ = testing::start_server(testing::demo_scenario());
  kel_parsers::gdal_based::testing::TempFolder folder_;
  ApiClient client_;
};

// Each import reads past the damage: the shapefile readers the last record (the collection and
// the merged cloud would store the others as the whole file); a GeoPackage is checked whole when
// it is opened. (The shapefile readers open no GeoPackage at all.)
TEST_F(DamagedVectorFile, AnImportFailsNamingTheFileAndNothingIsStored) {
  const std::vector<DamagedFile> cases = {
      {"shapefile, the wanted feature's record cut off", InputFormat::SHP, kMultiLineType,
       "lines.shp", lines(), CutShort{"lines.shp", 10}, "C",
       "lines.shp is damaged or incomplete: feature 2 cannot be read ("},
      {"shapefile collection, its last record cut off", InputFormat::SHPCOLLECTION, kPointSetType,
       "points.shp", points(3), CutShort{"points.shp", 10}, std::nullopt,
       "points.shp is damaged or incomplete: feature 2 cannot be read ("},
      {"merged shapefile, its attribute table cut short", InputFormat::SHPPOINTCLOUD, kPointSetType,
       "points.shp", points(3), CutShort{"points.dbf", 10}, "cloud",
       "points.shp is damaged or incomplete: its attribute table points.dbf holds "},
      {"GeoPackage cut inside its last page", InputFormat::GPKG, kMultiLineType, "lines.gpkg",
       lines(), CutShort{"lines.gpkg", 10}, "A",
       "lines.gpkg is damaged or incomplete: its last page holds 4086 of 4096 bytes"},
      {"GeoPackage without its last page", InputFormat::GPKG, kMultiLineType, "lines.gpkg", lines(),
       CutShort{"lines.gpkg", 4096}, "A", "lines.gpkg is damaged or incomplete: it holds "},
      // GDAL would list and import the first two points without a word.
      {"shapefile whose .dbf counts 2 of its 5 records", InputFormat::SHP, kPointSetType,
       "points.shp", points(5), DbfCounting{2}, std::nullopt, disagreeing_dbf(2)},
      {"shapefile collection whose .dbf counts 2 of its 5 records", InputFormat::SHPCOLLECTION,
       kPointSetType, "points.shp", points(5), DbfCounting{2}, std::nullopt, disagreeing_dbf(2)},
      {"merged shapefile whose .dbf counts 2 of its 5 records", InputFormat::SHPPOINTCLOUD,
       kPointSetType, "points.shp", points(5), DbfCounting{2}, "cloud", disagreeing_dbf(2)},
      // GDAL would read the five shapes and never the records it has no shape for.
      {"shapefile collection whose .dbf counts 7 records for its 5", InputFormat::SHPCOLLECTION,
       kPointSetType, "points.shp", points(5), DbfCounting{7}, std::nullopt, disagreeing_dbf(7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path path = write_damaged(c);
    auto request = testing::surface_file_request(path, "damaged", c.format);
    request.import_options.geometry_type = c.geometry_type;
    request.import_options.reader.feature_name = c.feature_name;
    const auto feature = kelr_create_feature(client_, request);
    ASSERT_FALSE(feature.has_value());
    EXPECT_TRUE(feature.error().text().starts_with(c.error_start)) << feature.error().text();
  }
  EXPECT_TRUE(server_.uploads().empty());
}

// Here the only feature is the damaged one, which every inspection reads.
TEST_F(DamagedVectorFile, AHeaderInspectionFailsNamingTheFile) {
  const std::vector<DamagedFile> cases = {
      {"shapefile", InputFormat::SHP, kMultiLineType, "lines.shp",
       Layer{"lines", wkbLineString, 25832, {}, {{"LINESTRING (0 0,10 0)", {}}}},
       CutShort{"lines.shp", 10}, std::nullopt,
       "lines.shp is damaged or incomplete: feature 0 cannot be read ("},
      {"shapefile collection", InputFormat::SHPCOLLECTION, kPointSetType, "points.shp", points(1),
       CutShort{"points.shp", 10}, std::nullopt,
       "points.shp is damaged or incomplete: feature 0 cannot be read ("},
      {"merged shapefile", InputFormat::SHPPOINTCLOUD, kPointSetType, "points.shp", points(1),
       CutShort{"points.shp", 10}, std::nullopt,
       "points.shp is damaged or incomplete: feature 0 cannot be read ("},
      {"GeoPackage", InputFormat::GPKG, kMultiLineType, "lines.gpkg", lines(),
       CutShort{"lines.gpkg", 10}, std::nullopt,
       "lines.gpkg is damaged or incomplete: its last page holds "},
      {"shapefile whose .dbf counts 2 of its 5 records", InputFormat::SHP, kPointSetType,
       "points.shp", points(5), DbfCounting{2}, std::nullopt, disagreeing_dbf(2)},
      {"shapefile collection whose .dbf counts 2 of its 5 records", InputFormat::SHPCOLLECTION,
       kPointSetType, "points.shp", points(5), DbfCounting{2}, std::nullopt, disagreeing_dbf(2)},
      {"merged shapefile whose .dbf counts 2 of its 5 records", InputFormat::SHPPOINTCLOUD,
       kPointSetType, "points.shp", points(5), DbfCounting{2}, std::nullopt, disagreeing_dbf(2)},
      {"shapefile whose .dbf counts 7 records for its 5", InputFormat::SHP, kPointSetType,
       "points.shp", points(5), DbfCounting{7}, std::nullopt, disagreeing_dbf(7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path path = write_damaged(c);
    const auto headers = parse_file_header(c.format, c.geometry_type, path.parent_path(), c.file);
    ASSERT_FALSE(headers.has_value());
    EXPECT_TRUE(headers.error().text().starts_with(c.error_start)) << headers.error().text();
  }
}

}  // namespace
}  // namespace kel3_api
