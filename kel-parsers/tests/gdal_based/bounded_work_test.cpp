// GeoPackages whose stored SQL does not end: a feature table that is a view counting a recursive
// query's rows, or sorting them, and one of the package's own tables made such a view. The
// readers of both formats that read GeoPackages refuse each within the bounds of the file's work,
// naming the table; a view whose query ends reads as a table does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

namespace fs = std::filesystem;
using testing::Layer;

// 10^12 rows: days of SQLite's work, were it not bounded.
constexpr const char* kEndlessRows =
    "WITH RECURSIVE counter(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM counter WHERE n < "
    "1000000000000)";

// The statements that make `view` (defined by `select`) the package's one feature table in place
// of the table "wells" it reads from.
std::vector<std::string> as_only_layer(const std::string& view, const std::string& select) {
  return {
      "CREATE VIEW " + view + " AS " + select,
      "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) SELECT '" + view +
          "', data_type, '" + view + "', srs_id FROM gpkg_contents WHERE table_name = 'wells'",
      "INSERT INTO gpkg_geometry_columns SELECT '" + view +
          "', column_name, geometry_type_name, srs_id, z, m FROM gpkg_geometry_columns WHERE "
          "table_name = 'wells'",
      "DELETE FROM gpkg_geometry_columns WHERE table_name = 'wells'",
      "DELETE FROM gpkg_extensions WHERE table_name = 'wells'",
      "DELETE FROM gpkg_contents WHERE table_name = 'wells'",
  };
}

Layer one_well() {
  return {"wells", wkbPoint, 25832, {{"name", OFTString}}, {{"POINT (1 2)", {std::string("W1")}}}};
}

struct ReaderRun {
  std::string label;
  std::function<std::string(const fs::path& folder, const std::string& file)> error;
};

template <typename Listing>
ReaderRun listing_run(std::string label, Listing listing) {
  return {std::move(label), [listing](const fs::path& folder, const std::string& file) {
            auto listed =
                listing(folder, file, new_gdal_header_options(GdalGeometryKind::PointSet));
            return listed ? std::string("listed") : listed.error().text();
          }};
}

template <typename Import>
ReaderRun import_run(std::string label, Import import) {
  return {std::move(label), [import](const fs::path& folder, const std::string& file) {
            return testing::run_import(import, folder, file, std::nullopt).error();
          }};
}

std::vector<ReaderRun> geopackage_readers() {
  return {
      listing_run("GeoPackage header", geopackage::parse_geopackage_header),
      import_run("GeoPackage import", geopackage::import_geopackage),
      import_run("shapefile import", shapefile::import_shapefile),
  };
}

// No test times anything: a query that is not ended never returns, and the test program's own
// time limit is then what fails it.
TEST(BoundedWork, AQueryOfAViewThatDoesNotEndIsRefusedNamingTheTable) {
  const std::string stored_geometry = "(SELECT geom FROM wells)";
  const struct {
    std::string label;
    std::vector<std::string> sql;
    std::string error;
  } packages[] = {
      {"a view counting endless rows",
       as_only_layer("counted", "SELECT fid, geom, (" + std::string(kEndlessRows) +
                                    " SELECT count(*) FROM counter) AS total FROM wells"),
       "endless.gpkg's table counted is a view whose query does not end within the import's "
       "bounds"},
      {"a view sorting endless rows of 512 KiB each",
       as_only_layer("sorted",
                     std::string(kEndlessRows) + " SELECT n AS fid, " + stored_geometry +
                         " AS geom, printf('%.*c', 524288, 'x') AS padding FROM counter ORDER "
                         "BY n DESC"),
       "endless.gpkg's table sorted is a view whose query does not end within the import's "
       "bounds"},
  };
  for (const auto& package : packages) {
    testing::TempFolder folder;
    testing::write_vector_file(folder / "endless.gpkg", "GPKG", {one_well()});
    testing::run_geopackage_sql(folder / "endless.gpkg", package.sql);
    for (const ReaderRun& reader : geopackage_readers()) {
      SCOPED_TRACE(package.label + ", " + reader.label);
      EXPECT_EQ(reader.error(folder.path(), "endless.gpkg"), package.error);
    }
  }
}

// GDAL reads the package's own tables as it opens it, before a reader could see a feature table.
TEST(BoundedWork, APackagesOwnTableMadeAViewThatDoesNotEndIsRefusedAsItOpens) {
  testing::TempFolder folder;
  testing::write_vector_file(folder / "endless.gpkg", "GPKG", {one_well()});
  testing::run_geopackage_sql(
      folder / "endless.gpkg",
      {"ALTER TABLE gpkg_contents RENAME TO listed_contents",
       "CREATE VIEW gpkg_contents AS SELECT listed.* FROM listed_contents listed, (" +
           std::string(kEndlessRows) + " SELECT count(*) FROM counter)"});
  EXPECT_EQ(
      testing::run_import(shapefile::import_shapefile, folder.path(), "endless.gpkg", std::nullopt)
          .error(),
      "endless.gpkg is not opened within the import's bounds: a query it stores does not end");
}

TEST(BoundedWork, AViewWhoseQueryEndsReadsAsATable) {
  testing::TempFolder folder;
  testing::write_vector_file(folder / "viewed.gpkg", "GPKG", {one_well()});
  testing::run_geopackage_sql(folder / "viewed.gpkg",
                              as_only_layer("viewed", "SELECT fid, geom, name FROM wells"));
  const testing::ImportRun run = testing::run_import(geopackage::import_geopackage, folder.path(),
                                                     "viewed.gpkg", testing::options_named("W1"));
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.part<kel_geometry::PointSet>(0).points,
            (std::vector<kel_geometry::Point>{{1, 2, 0}}));
}

}  // namespace
}  // namespace kel_parsers::gdal_based
