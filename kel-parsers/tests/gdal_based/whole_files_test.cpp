// Files that GDAL would read only in part, or as they were before their latest changes: a
// shapefile index whose header claims far more shapes than the shapefile has, a GeoPackage whose
// changes are still in its write-ahead log, and one whose write another program left unfinished.
// Each is refused, naming the file, before GDAL reads it; a GeoPackage whose log holds nothing
// the database lacks is read.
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

// Runs `sql` on the GeoPackage at `path`, opened for update with the journal `mode` ("WAL" or
// "DELETE"), and, while that connection still has the database open, copies the database and the
// journal or log beside it into `copy`, as a program that has the file open leaves them.
void copy_while_open(const fs::path& path, const fs::path& copy, const char* mode,
                     const std::vector<std::string>& sql) {
  confinement::register_gdal_drivers();
  const confinement::LocalFileAccess local_files;
  const ThreadConfigOption journal("OGR_SQLITE_JOURNAL", mode);
  GDALDatasetH writer =
      GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr, nullptr, nullptr);
  ASSERT_NE(writer, nullptr);
  for (const std::string& statement : sql) {
    CPLErrorReset();
    OGRLayerH result = GDALDatasetExecuteSQL(writer, statement.c_str(), nullptr, nullptr);
    if (result != nullptr) GDALDatasetReleaseResultSet(writer, result);
    ASSERT_LT(CPLGetLastErrorType(), CE_Failure) << statement << ": " << CPLGetLastErrorMsg();
  }
  for (const char* suffix : {"", "-wal", "-journal"}) {
    if (fs::exists(path.string() + suffix)) {
      fs::copy_file(path.string() + suffix, copy.string() + suffix);
    }
  }
  GDALClose(writer);
}

const std::string kUpdate = "UPDATE wells SET lanes = 42 WHERE fid = 1";

const std::string kManyRows =
    "INSERT INTO wells (lanes) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
    "WHERE i < 2000) SELECT i FROM n";

// Enough new rows that SQLite writes pages of the unfinished transaction before its end: into the
// log, or into the database itself after saving the old pages in its journal.
const std::vector<std::string> kUnfinishedTransaction = {"PRAGMA cache_size = 1", "BEGIN",
                                                         kManyRows};

std::vector<std::int64_t> lanes_listed(const fs::path& folder) {
  const auto listed = geopackage::parse_geopackage_header(
      folder, "sites.gpkg", new_gdal_header_options(GdalGeometryKind::PointSet));
  EXPECT_TRUE(listed.has_value()) << listed.error().text();
  std::vector<std::int64_t> lanes;
  if (!listed) return lanes;
  for (const FileHeader& header : *listed) {
    lanes.push_back(std::get<std::int64_t>(header.attributes.at(0).value));
  }
  return lanes;
}

// Read through our file system, which offers SQLite no shared memory for its log, GDAL would open
// such a database as it was before the changes, without a word.
TEST(WholeFiles, AGeoPackageWithChangesInItsLogIsRefusedAndOneWithoutIsRead) {
  testing::TempFolder folder;
  testing::write_vector_file(folder / "sites.gpkg", "GPKG", {testing::two_wells()});
  fs::create_directory(folder / "open");
  copy_while_open(folder / "sites.gpkg", folder / "open" / "sites.gpkg", "WAL", {kUpdate});
  const auto pending = geopackage::parse_geopackage_header(
      folder / "open", "sites.gpkg", new_gdal_header_options(GdalGeometryKind::PointSet));
  ASSERT_FALSE(pending.has_value());
  EXPECT_EQ(pending.error().text(),
            damaged("sites.gpkg",
                    "its latest changes are still in sites.gpkg-wal, not in the database itself"));

  // Closed, the database holds its changes and stays in write-ahead-log mode.
  EXPECT_EQ(lanes_listed(folder.path()), (std::vector<std::int64_t>{42, 2}));
}

// The log keeps what was written back into the database until the next write, and pages of a
// transaction not yet committed, or whose commit was torn by a crash (its last frame fails its
// checksum): either way the database itself is current.
TEST(WholeFiles, AGeoPackageWhoseLogHoldsNothingCommittedThatItLacksIsRead) {
  const struct {
    std::string label;
    std::vector<std::string> sql;
    std::vector<std::int64_t> lanes;
    bool torn = false;
  } cases[] = {
      {"written back", {kUpdate, "PRAGMA wal_checkpoint(FULL)"}, {42, 2}},
      // The log still holds pages that the database has since lost to a smaller commit.
      {"written back after shrinking",
       {kManyRows, "DELETE FROM wells WHERE fid > 2", "VACUUM", "PRAGMA wal_checkpoint(FULL)"},
       {1, 2}},
      {"torn", {kUpdate}, {1, 2}, true},
      {"unfinished", kUnfinishedTransaction, {1, 2}},
      {"written back, then unfinished",
       [] {
         std::vector<std::string> sql = {kUpdate, "PRAGMA wal_checkpoint(FULL)"};
         sql.insert(sql.end(), kUnfinishedTransaction.begin(), kUnfinishedTransaction.end());
         return sql;
       }(),
       {42, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempFolder folder;
    testing::write_vector_file(folder / "sites.gpkg", "GPKG", {testing::two_wells()});
    fs::create_directory(folder / "open");
    copy_while_open(folder / "sites.gpkg", folder / "open" / "sites.gpkg", "WAL", c.sql);
    const fs::path log = folder / "open" / "sites.gpkg-wal";
    ASSERT_GT(fs::file_size(log), 32u);
    if (c.torn) {
      // The last byte of the last frame's page.
      std::fstream file(log, std::ios::in | std::ios::out | std::ios::binary);
      file.seekg(-1, std::ios::end);
      const char last = static_cast<char>(file.get());
      file.seekp(-1, std::ios::end);
      file.put(static_cast<char>(~last));
      ASSERT_TRUE(file.good());
    }
    EXPECT_EQ(lanes_listed(folder / "open"), c.lanes);
  }
}

// SQLite would undo the unfinished write from its journal first, which a reader may not.
TEST(WholeFiles, AGeoPackageWithAnotherProgramsWriteUnfinishedIsRefusedSayingSo) {
  testing::TempFolder folder;
  testing::write_vector_file(folder / "sites.gpkg", "GPKG", {testing::two_wells()});
  fs::create_directory(folder / "open");
  copy_while_open(folder / "sites.gpkg", folder / "open" / "sites.gpkg", "DELETE",
                  kUnfinishedTransaction);
  const auto listed = geopackage::parse_geopackage_header(
      folder / "open", "sites.gpkg", new_gdal_header_options(GdalGeometryKind::PointSet));
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().text(),
            damaged("sites.gpkg",
                    "another program's write to it is unfinished, and sites.gpkg-journal holds "
                    "what that write replaced"));
}

}  // namespace
}  // namespace kel_parsers::gdal_based
