// Files that GDAL would read only in part, or as they were before their latest changes: a
// shapefile index whose header claims far more shapes than the shapefile has, and a GeoPackage
// whose changes are still in its write-ahead log. Each is refused, naming the file, before GDAL
// reads it.
#include <cpl_conv.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/shapefile.hpp"
#include "kel_parsers/gdal_based/thread_config.hpp"
#include "kel_testing/hostile_files.hpp"
#include "kel_testing/peak_memory.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gdal_based {
namespace {

namespace fs = std::filesystem;

std::string damaged(const std::string& file, const std::string& detail) {
  return file + " is damaged or incomplete: " + detail;
}

// GDAL reads a shapefile's whole index into memory when it opens it, sized by the index's own
// header. A header that claims 2^25 shapes over a sparse file of that length would cost GDAL half
// a gigabyte before it looked at anything else.
TEST(WholeFiles, AnIndexClaimingMoreShapesThanTheShapefileHoldsIsRefusedBeforeGdalReadsIt) {
  constexpr std::uint64_t kClaimed = std::uint64_t{1} << 25;
  const std::string counts =
      damaged("wells.shp",
              "the record count of its attribute table wells.dbf (2) differs from its number "
              "of shapes (33554432)");
  const std::string holds = damaged(
      "wells.shp", "its index wells.shx counts 33554432 shapes, more than wells.shp can hold");
  for (const bool with_table : {true, false}) {
    SCOPED_TRACE(with_table ? "with its table" : "without its table");
    testing::TempFolder folder;
    testing::write_shapefile(folder / "wells.shp", testing::two_wells());
    if (!with_table) fs::remove(folder / "wells.dbf");
    std::string header(100, '\0');
    std::ifstream(folder / "wells.shx", std::ios::binary).read(header.data(), 100);
    // The file's length in 16-bit words, big-endian.
    const std::uint64_t words = (100 + 8 * kClaimed) / 2;
    for (int i = 0; i < 4; ++i) header[24 + i] = static_cast<char>(words >> (8 * (3 - i)));
    ASSERT_TRUE(kel_testing::write_sparse_file(folder / "wells.shx", header, 2 * words));

    const kel_testing::PeakMemory memory;
    const auto listed = shapefile::parse_header(
        folder.path(), "wells.shp", new_gdal_header_options(GdalGeometryKind::PointSet));
    const testing::ImportRun run =
        testing::run_import(shapefile::import_shapefile, folder.path(), "wells.shp", std::nullopt);
    EXPECT_LT(memory.growth_bytes(), std::uint64_t{64} << 20);
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().text(), with_table ? counts : holds);
    EXPECT_EQ(run.error(), with_table ? counts : holds);
  }
}

// Updates a feature of the GeoPackage at `path` in write-ahead-log mode and, while the update's
// connection still has the database open (its change in the log, not yet in the database),
// copies the database and its log into `copy`, as a program that has the file open leaves it.
void copy_with_changes_in_the_log(const fs::path& path, const fs::path& copy) {
  register_gdal_drivers();
  const LocalFileAccess local_files;
  const ThreadConfigOption wal("OGR_SQLITE_JOURNAL", "WAL");
  GDALDatasetH writer =
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  ASSERT_NE(writer, nullptr);
  OGRLayerH layer = GDALDatasetGetLayer(writer, 0);
  OGRFeatureH feature = OGR_L_GetFeature(layer, 1);
  ASSERT_NE(feature, nullptr);
  OGR_F_SetFieldInteger(feature, 0, 42);
  EXPECT_EQ(OGR_L_SetFeature(layer, feature), OGRERR_NONE);
  OGR_F_Destroy(feature);
  GDALFlushCache(writer);
  for (const char* suffix : {"", "-wal"}) {
    fs::copy_file(path.string() + suffix, copy.string() + suffix);
  }
  GDALClose(writer);
}

// Read through our file system, which offers SQLite no shared memory for its log, GDAL would open
// such a database as it was before the changes, without a word.
TEST(WholeFiles, AGeoPackageWithChangesInItsLogIsRefusedAndOneWithoutIsRead) {
  testing::TempFolder folder;
  testing::write_vector_file(folder / "sites.gpkg", "GPKG", {testing::two_wells()});
  fs::create_directory(folder / "open");
  copy_with_changes_in_the_log(folder / "sites.gpkg", folder / "open" / "sites.gpkg");
  const auto pending = geopackage::parse_geopackage_header(
      folder / "open", "sites.gpkg", new_gdal_header_options(GdalGeometryKind::PointSet));
  ASSERT_FALSE(pending.has_value());
  EXPECT_EQ(pending.error().text(),
            damaged("sites.gpkg",
                    "its latest changes are still in sites.gpkg-wal, not in the database itself"));

  // Closed, the database holds its changes and stays in write-ahead-log mode.
  const auto listed = geopackage::parse_geopackage_header(
      folder.path(), "sites.gpkg", new_gdal_header_options(GdalGeometryKind::PointSet));
  ASSERT_TRUE(listed.has_value()) << listed.error().text();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ(listed->at(0).attributes.at(0).value, kel_geometry::AttributeValue(std::int64_t{42}));
}

}  // namespace
}  // namespace kel_parsers::gdal_based
