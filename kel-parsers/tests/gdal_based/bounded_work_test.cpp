// GeoPackages whose stored SQL does not end: a feature table that is a view counting a recursive
// query's rows, or sorting them, each row costing much or little, and one of the package's own
// tables made such a view; views whose query, written out by SQLite as it prepares a statement,
// grows beyond any end, however they write the names they read; views that make a value longer
// than the longest, or take more memory than SQLite gets, which are limits reached; views that call
// what SQLite does not run for them. The readers of both formats that read GeoPackages refuse each
// within the bounds of the file's work, naming the view; a view whose query ends reads as a table
// does.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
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

// Imports the well W1 of one_well() from `file`, a view or a table, as the point it is.
void expect_the_well_imported(const fs::path& folder, const std::string& file) {
  const testing::ImportRun run = testing::run_import(geopackage::import_geopackage, folder, file,
                                                     testing::options_named("W1"));
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.part<kel_geometry::PointSet>(0).points,
            (std::vector<kel_geometry::Point>{{1, 2, 0}}));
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

// Writes `file`, the package of one_well() once `sql` has run on it and `altered` has changed it,
// and expects each reader of GeoPackages to refuse it with `error`; `label` names the case.
void expect_refused_by_every_reader(
    const std::string& label, const std::string& file, const std::vector<std::string>& sql,
    const std::string& error, const std::function<void(const fs::path& package)>& altered = {}) {
  testing::TempFolder folder;
  testing::write_vector_file(folder / file, "GPKG", {testing::one_well()});
  testing::run_geopackage_sql(folder / file, sql);
  if (altered) altered(folder / file);
  for (const ReaderRun& reader : geopackage_readers()) {
    SCOPED_TRACE(label + ", " + reader.label);
    EXPECT_EQ(reader.error(folder.path(), file), error);
  }
}

// Nothing of the refusals before stays with the process: a sound package is imported.
void expect_a_sound_package_imported() {
  testing::TempFolder folder;
  testing::write_vector_file(folder / "sound.gpkg", "GPKG", {testing::one_well()});
  expect_the_well_imported(folder.path(), "sound.gpkg");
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
       testing::view_as_only_layer("counted",
                                   "SELECT fid, geom, (" + std::string(kEndlessRows) +
                                       " SELECT count(*) FROM counter) AS total FROM wells"),
       "endless.gpkg's table counted is a view whose query does not end within the import's "
       "bounds"},
      {"a view sorting endless rows of 512 KiB each",
       testing::view_as_only_layer(
           "sorted", std::string(kEndlessRows) + " SELECT n AS fid, " + stored_geometry +
                         " AS geom, printf('%.*c', 524288, 'x') AS padding FROM counter ORDER "
                         "BY n DESC"),
       "endless.gpkg's table sorted is a view whose query does not end within the import's "
       "bounds"},
      // Few steps, each building and comparing half a megabyte.
      {"a view sorting 10^5 rows by values of 512 KiB",
       testing::view_as_only_layer(
           "sorted",
           "WITH RECURSIVE counter(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM counter "
           "WHERE n < 100000) SELECT n AS fid, " +
               stored_geometry +
               " AS geom FROM counter ORDER BY zeroblob(524288) || randomblob(8) LIMIT "
               "1"),
       "endless.gpkg's table sorted is a view whose query does not end within the import's "
       "bounds"},
  };
  for (const auto& package : packages) {
    testing::TempFolder folder;
    testing::write_vector_file(folder / "endless.gpkg", "GPKG", {testing::one_well()});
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
  testing::write_vector_file(folder / "endless.gpkg", "GPKG", {testing::one_well()});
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

// A limit reached as GDAL reads the package's own tables is the package's, not damage.
TEST(BoundedWork, APackagesOwnTableMadeAViewPastALimitIsRefusedAsItOpens) {
  testing::TempFolder folder;
  testing::write_vector_file(folder / "limited.gpkg", "GPKG", {testing::one_well()});
  testing::run_geopackage_sql(
      folder / "limited.gpkg",
      {"ALTER TABLE gpkg_contents RENAME TO listed_contents",
       "CREATE VIEW gpkg_contents AS SELECT listed.* FROM listed_contents listed, (SELECT "
       "hex(zeroblob(999999999)))"});
  EXPECT_EQ(
      testing::run_import(shapefile::import_shapefile, folder.path(), "limited.gpkg", std::nullopt)
          .error(),
      "limited.gpkg is not opened: a query it stores makes a value that is larger than the import "
      "allows");
}

// A query reading `name` twice.
std::string doubling(const std::string& name) {
  return "SELECT * FROM " + name + " UNION ALL SELECT * FROM " + name;
}

// SQLite writes out the views and expressions a query reads while it prepares the statement, in
// one call that runs no step; these grow to 2^15 times their stored size, each taking hours. SQLite
// refuses a query that reads one table more than 65535 times, so they read 16 tables, 2^15 times
// each.
TEST(BoundedWork, AViewThatGrowsPastTheBoundsAsItIsWrittenOutIsRefusedNamingIt) {
  std::vector<std::string> tables;
  std::string all_tables;
  for (int table = 0; table < 16; ++table) {
    const std::string name = "t" + std::to_string(table);
    tables.push_back("CREATE TABLE " + name + " (fid INTEGER PRIMARY KEY, geom BLOB)");
    all_tables += (table == 0 ? "" : " UNION ALL ") + ("SELECT fid, geom FROM " + name);
  }
  std::vector<std::string> nested_views = tables;
  nested_views.push_back("CREATE VIEW v0 AS " + all_tables);
  std::string expressions = "WITH e0 AS (" + all_tables + ")";
  for (int k = 1; k <= 15; ++k) {
    const std::string previous = std::to_string(k - 1);
    nested_views.push_back("CREATE VIEW v" + std::to_string(k) + " AS " + doubling("v" + previous));
    expressions += ", e" + std::to_string(k) + " AS (" + doubling("e" + previous) + ")";
  }
  std::vector<std::string> doubled_expressions = tables;
  for (const auto& [statements, layer] :
       {std::pair{&nested_views, testing::view_as_only_layer("nested", "SELECT * FROM v15")},
        std::pair{&doubled_expressions,
                  testing::view_as_only_layer("doubled", expressions + " SELECT * FROM e15")}}) {
    statements->insert(statements->end(), layer.begin(), layer.end());
  }
  const struct {
    std::string label;
    std::vector<std::string> sql;
    std::string view;
  } packages[] = {
      {"views each reading the one before twice", nested_views, "nested"},
      {"a view whose expressions each read the one before twice", doubled_expressions, "doubled"},
  };
  for (const auto& package : packages) {
    testing::TempFolder folder;
    testing::write_vector_file(folder / "grown.gpkg", "GPKG", {testing::one_well()});
    testing::run_geopackage_sql(folder / "grown.gpkg", package.sql);
    for (const ReaderRun& reader : geopackage_readers()) {
      SCOPED_TRACE(package.label + ", " + reader.label);
      EXPECT_EQ(reader.error(folder.path(), "grown.gpkg"),
                "grown.gpkg's view " + package.view +
                    " is too large to read within the import's bounds: written out with the views "
                    "it reads, its query reads tables more often than the file's size allows");
    }
  }
  expect_a_sound_package_imported();
}

// The ways SQLite takes a name where a table, a view or an expression may stand.
struct NameWriting {
  std::string label;
  std::function<std::string(const std::string& name)> written;
  // How a statement's words are set apart: by spaces, or by comments and nothing at all.
  bool packed = false;
};

std::vector<NameWriting> name_writings() {
  const auto quoted = [](std::string open, std::string close) {
    return [open, close](const std::string& name) { return open + name + close; };
  };
  const auto upper = [](std::string name) {
    std::ranges::transform(name, name.begin(), [](char c) { return std::toupper(c); });
    return name;
  };
  return {
      {"bare", [](const std::string& name) { return name; }},
      {"double-quoted", quoted("\"", "\"")},
      {"bracketed", quoted("[", "]")},
      {"backticked", quoted("`", "`")},
      {"a string literal", quoted("'", "'")},
      {"in upper case", [upper](const std::string& name) { return upper(name); }},
      {"a string literal in upper case",
       [upper](const std::string& name) { return "'" + upper(name) + "'"; }},
      {"a string literal between comments without spaces", quoted("'", "'"), true},
      {"double-quoted without spaces", quoted("\"", "\""), true},
  };
}

// A query reading `name`, as `writing` writes it, twice.
std::string doubling(const NameWriting& writing, const std::string& name) {
  const std::string written = writing.written(name);
  if (writing.packed) return "SELECT*FROM/**/" + written + "UNION ALL SELECT*FROM" + written;
  return "SELECT * FROM " + written + " UNION ALL SELECT * FROM " + written;
}

// However a view names the views and expressions it reads, what SQLite writes out is measured: ten
// levels of each reading the one before twice are far past the bound, and prepared within it. A
// name SQLite takes that the measure did not would be prepared, and the package imported.
TEST(BoundedWork, AViewIsMeasuredHoweverItWritesTheNamesItReads) {
  constexpr int kLevels = 10;
  const std::string base = "SELECT fid, geom, name FROM wells";
  for (const NameWriting& writing : name_writings()) {
    std::vector<std::string> nested_views = {"CREATE VIEW " + writing.written("v0") + " AS " +
                                             base};
    std::string expressions = "WITH " + writing.written("e0") + " AS (" + base + ")";
    for (int k = 1; k <= kLevels; ++k) {
      const std::string previous = std::to_string(k - 1);
      nested_views.push_back("CREATE VIEW " + writing.written("v" + std::to_string(k)) + " AS " +
                             doubling(writing, "v" + previous));
      expressions += ", " + writing.written("e" + std::to_string(k)) + " AS (" +
                     doubling(writing, "e" + previous) + ")";
    }
    const std::string last = std::to_string(kLevels);
    std::vector<std::string> layered_views = nested_views;
    for (const std::string& statement :
         testing::view_as_only_layer("nested", "SELECT * FROM " + writing.written("v" + last))) {
      layered_views.push_back(statement);
    }
    const std::vector<std::string> layered_expressions = testing::view_as_only_layer(
        "nested", expressions + " SELECT * FROM " + writing.written("e" + last));
    for (const auto& [label, sql] : {std::pair{"views", &std::as_const(layered_views)},
                                     std::pair{"expressions", &layered_expressions}}) {
      expect_refused_by_every_reader(
          writing.label + ", " + label, "grown.gpkg", *sql,
          "grown.gpkg's view nested is too large to read within the import's bounds: written out "
          "with the views it reads, its query reads tables more often than the file's size "
          "allows");
    }
  }
  expect_a_sound_package_imported();
}

// Writes `type` as the type of each of `names` in the schema table of the database at `path`,
// through SQLite with its schema table made writable.
void retype_schema_entries(const fs::path& path, const std::vector<std::string>& names,
                           const std::string& type) {
  sqlite3* db = nullptr;
  sqlite3_stmt* retype = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "UPDATE sqlite_master SET type = ?1 WHERE name = ?2", -1, &retype,
                         nullptr) != SQLITE_OK) {
    ADD_FAILURE() << "cannot retype the schema of " << path << ": " << sqlite3_errmsg(db);
  }
  for (const std::string& name : names) {
    sqlite3_bind_text(retype, 1, type.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(retype, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(retype) != SQLITE_DONE || sqlite3_changes(db) != 1) {
      ADD_FAILURE() << "cannot retype " << name << ": " << sqlite3_errmsg(db);
    }
    sqlite3_reset(retype);
  }
  sqlite3_finalize(retype);
  sqlite3_close(db);
}

// SQLite loads a schema entry as a view whatever letter case its type is written in: views each
// reading the one before twice, typed 'VIEW' or 'View', are as far past the bound as ten levels
// typed 'view' are. A view the measure passed over would be prepared, and the package imported.
TEST(BoundedWork, AViewIsMeasuredWhateverCaseItsTypeIsWrittenIn) {
  constexpr int kLevels = 10;
  std::vector<std::string> views = {"v0"};
  std::vector<std::string> sql = {"CREATE VIEW v0 AS SELECT fid, geom, name FROM wells"};
  for (int k = 1; k <= kLevels; ++k) {
    views.push_back("v" + std::to_string(k));
    sql.push_back("CREATE VIEW " + views.back() + " AS " + doubling(views[k - 1]));
  }
  for (const std::string& statement :
       testing::view_as_only_layer("nested", "SELECT * FROM " + views.back())) {
    sql.push_back(statement);
  }
  for (const std::string type : {"VIEW", "View"}) {
    expect_refused_by_every_reader(
        "typed " + type, "grown.gpkg", sql,
        "grown.gpkg's view nested is too large to read within the import's bounds: written out "
        "with the views it reads, its query reads tables more often than the file's size allows",
        [&views, &type](const fs::path& package) { retype_schema_entries(package, views, type); });
  }
  expect_a_sound_package_imported();
}

// The statements that pad the package with `bytes` of a blob, then make the well W1 the one row
// of a view listing the numbers 2 to `words` (a read each, as the measure counts words), which is
// the package's one feature table.
std::vector<std::string> padded_listing(std::uint64_t bytes, int words) {
  std::string listed = "2";
  for (int fid = 3; fid <= words; ++fid) listed += ", " + std::to_string(fid);
  std::vector<std::string> sql = {
      "CREATE TABLE padding (bytes BLOB)",
      "INSERT INTO padding VALUES (zeroblob(" + std::to_string(bytes) + "))"};
  for (const std::string& statement : testing::view_as_only_layer(
           "listed", "SELECT fid, geom, name FROM wells WHERE fid NOT IN (" + listed + ")")) {
    sql.push_back(statement);
  }
  return sql;
}

// Any file's view may read several thousand times, and a larger file's more: 6,000 reads in a
// package of some hundred kilobytes, 20,000 in one of 2.6 MB.
TEST(BoundedWork, AViewReadsAsOftenAsItsFilesSizeAllows) {
  const struct {
    std::uint64_t padding = 0;
    int words = 0;
  } packages[] = {{0, 6'000}, {2'600'000, 20'000}};
  for (const auto& package : packages) {
    SCOPED_TRACE(std::to_string(package.words) + " words");
    testing::TempFolder folder;
    testing::write_vector_file(folder / "listed.gpkg", "GPKG", {testing::one_well()});
    testing::run_geopackage_sql(folder / "listed.gpkg",
                                padded_listing(package.padding, package.words));
    expect_the_well_imported(folder.path(), "listed.gpkg");
  }
}

// No file's view may read past a size where preparing it would take too long, however large the
// file: a view reading 36,000 words, within what 4.6 MB of file would allow, is refused.
TEST(BoundedWork, NoFileIsLargeEnoughForAViewPastTheMostAnyMayRead) {
  expect_refused_by_every_reader(
      "a view of 36,000 words", "large.gpkg", padded_listing(4'600'000, 36'000),
      "large.gpkg's view listed is too large to read within the import's bounds: written out with "
      "the views it reads, its query reads tables more often than the file's size allows");
}

// A value longer than SQLite is let make for the file is a limit reached, not a damaged file: a
// blob of ten megabytes in a file of some kilobytes, and one of a gigabyte, which SQLite's own
// longest would refuse too. A package without them is imported in the same process after.
TEST(BoundedWork, AViewMakingAValueLongerThanTheLongestIsRefusedAsPastALimit) {
  for (const std::string value : {"zeroblob(10000000)", "hex(zeroblob(999999999))"}) {
    expect_refused_by_every_reader(
        value, "costly.gpkg",
        testing::view_as_only_layer("costly", "SELECT fid, geom, " + value + " AS cost FROM wells"),
        "costly.gpkg's table costly is a view whose query makes a value that is larger than the "
        "import allows");
  }
  expect_a_sound_package_imported();
}

// Views read through views and expressions, qualified names, and names quoted in each way SQLite
// takes: what a sound file's views do, far below the bound.
TEST(BoundedWork, ViewsReadThroughViewsAndExpressionsReadAsATable) {
  testing::TempFolder folder;
  testing::write_vector_file(folder / "viewed.gpkg", "GPKG", {testing::one_well()});
  std::vector<std::string> sql = {
      "CREATE VIEW \"picked wells\" AS WITH picked AS MATERIALIZED (SELECT main.wells.fid, "
      "wells.geom, [wells].name FROM main.wells) SELECT picked.* FROM picked -- wells, wells",
      "CREATE VIEW `both` AS SELECT * FROM \"picked wells\" /* wells */ UNION ALL SELECT * "
      "FROM [picked wells] WHERE name <> 'wells'"};
  for (const std::string& statement :
       testing::view_as_only_layer("viewed", "SELECT * FROM \"both\"")) {
    sql.push_back(statement);
  }
  testing::run_geopackage_sql(folder / "viewed.gpkg", sql);
  expect_the_well_imported(folder.path(), "viewed.gpkg");
}

TEST(BoundedWork, AViewWhoseQueryEndsReadsAsATable) {
  testing::TempFolder folder;
  testing::write_vector_file(folder / "viewed.gpkg", "GPKG", {testing::one_well()});
  testing::run_geopackage_sql(
      folder / "viewed.gpkg",
      testing::view_as_only_layer("viewed", "SELECT fid, geom, name FROM wells"));
  expect_the_well_imported(folder.path(), "viewed.gpkg");
}

// A function GDAL does not give SQLite, one SQLite refuses to a file's views, and a virtual table
// it refuses them: the file is whole and asks for what the import does not run, which is said by
// name; so when one of the package's own tables calls it, read as GDAL opens the file.
TEST(BoundedWork, AViewCallingWhatSqliteDoesNotRunForItIsRefusedNamingIt) {
  const struct {
    std::string value;
    std::string error;
  } calls[] = {
      {"ST_IsValid(geom)",
       "uncalled.gpkg's table called is a view that calls the function ST_IsValid, which the "
       "import does not provide"},
      {"ST_Union(geom)",
       "uncalled.gpkg's table called is a view that calls the function ST_Union, which the import "
       "does not provide"},
      {"load_extension('mod_spatialite')",
       "uncalled.gpkg's table called is a view that calls the function load_extension, which the "
       "import refuses"},
      {"(SELECT count(*) FROM dbstat)",
       "uncalled.gpkg's table called is a view that reads the virtual table dbstat, which the "
       "import refuses"},
  };
  for (const auto& call : calls) {
    expect_refused_by_every_reader(
        call.value, "uncalled.gpkg",
        testing::view_as_only_layer("called",
                                    "SELECT fid, geom, " + call.value + " AS called FROM wells"),
        call.error);
  }
  expect_refused_by_every_reader(
      "the package's own table", "uncalled.gpkg",
      {"ALTER TABLE gpkg_contents RENAME TO listed_contents",
       "CREATE VIEW gpkg_contents AS SELECT * FROM listed_contents WHERE ST_Union(table_name) IS "
       "NULL"},
      "uncalled.gpkg is not opened: a query it stores calls the function ST_Union, which the "
      "import does not provide");
  expect_a_sound_package_imported();
}

// SQLite's heap held to `bytes` above what it holds now, while the limit lives: what a process
// bounded in memory gives SQLite, which it reports as no memory.
class SqliteHeapLimit {
 public:
  explicit SqliteHeapLimit(sqlite3_int64 bytes)
      : previous_(sqlite3_hard_heap_limit64(sqlite3_memory_used() + bytes)) {}
  ~SqliteHeapLimit() { sqlite3_hard_heap_limit64(previous_); }
  SqliteHeapLimit(const SqliteHeapLimit&) = delete;
  SqliteHeapLimit& operator=(const SqliteHeapLimit&) = delete;

 private:
  sqlite3_int64 previous_;
};

// Sorting 10^5 rows of a kilobyte, far within the work's own memory bound, where SQLite gets
// 8 MiB: the memory runs out, as a view of the package is read or as one of its own tables is
// while GDAL opens it, which is a limit reached, not damage; with its memory back, the process
// imports a sound package.
TEST(BoundedWork, AQueryThatTakesMoreMemoryThanSqliteGetsIsRefusedAsPastALimit) {
  const std::string sorted_rows =
      "WITH RECURSIVE counter(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM counter WHERE n < "
      "100000) SELECT n FROM counter ORDER BY randomblob(1024)";
  const struct {
    std::string label;
    std::vector<std::string> sql;
  } packages[] = {
      {"a feature table", testing::view_as_only_layer(
                              "sorted", "SELECT n AS fid, (SELECT geom FROM wells) AS geom FROM (" +
                                            sorted_rows + ")")},
      {"the package's own table",
       {"ALTER TABLE gpkg_contents RENAME TO listed_contents",
        "CREATE VIEW gpkg_contents AS SELECT listed.* FROM listed_contents listed, (SELECT "
        "count(*) FROM (" +
            sorted_rows + "))"}},
  };
  for (const auto& package : packages) {
    testing::TempFolder folder;
    testing::write_vector_file(folder / "sorted.gpkg", "GPKG", {testing::one_well()});
    testing::run_geopackage_sql(folder / "sorted.gpkg", package.sql);
    for (const ReaderRun& reader : geopackage_readers()) {
      SCOPED_TRACE(package.label + ", " + reader.label);
      const SqliteHeapLimit limit(sqlite3_int64{8} << 20);
      EXPECT_EQ(reader.error(folder.path(), "sorted.gpkg"),
                "sorted.gpkg is not read within the import's bounds: it took more memory than the "
                "import allows");
    }
  }
  expect_a_sound_package_imported();
}

}  // namespace
}  // namespace kel_parsers::gdal_based
