// GeoPackages whose stored SQL or geometry makes SQLite, GDAL or GEOS work without end or grow
// without bound, each made through SQLite and GDAL: listed and imported through the reader
// process, each ends within the reader's processor time and memory with a refusal that names the
// file, never one that calls it damaged; the importing process holds none of what the reader took,
// and a sound package is read whole after them.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <future>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "gis_work.hpp"
#include "kel_helper/sanitizers.hpp"
#include "kel_parsers/gis/gis_readers.hpp"
#include "reader_bounds.hpp"
#include "reader_support.hpp"

namespace kel_parsers::gis_reader {
namespace {

namespace fs = std::filesystem;
namespace fixtures = gdal_based::testing;
using fixtures::Layer;

constexpr std::uint64_t kReaderMemory = std::uint64_t{1} << 30;

// Runs `sql` on the database at `path` through SQLite itself, with the schema writable, as a
// hand-edited file would be.
void run_sqlite(const fs::path& path, const std::vector<std::string>& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  for (const std::string& statement : sql) {
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << statement.substr(0, 200) << ": " << (error != nullptr ? error : "");
    sqlite3_free(error);
  }
  sqlite3_close(db);
}

template <typename... Lists>
std::vector<std::string> joined(std::vector<std::string> first, const Lists&... rest) {
  (first.insert(first.end(), rest.begin(), rest.end()), ...);
  return first;
}

// 16 tables, and views each reading the one before twice, 15 times over, their type written as
// `type` in the schema: 2^15 reads of each table once written out.
std::vector<std::string> nested_views(const std::string& type) {
  std::vector<std::string> sql;
  std::string all_tables;
  for (int table = 0; table < 16; ++table) {
    const std::string name = "t" + std::to_string(table);
    sql.push_back("CREATE TABLE " + name + " (fid INTEGER PRIMARY KEY, geom BLOB, name TEXT)");
    all_tables += (table == 0 ? "" : " UNION ALL ") + ("SELECT fid, geom, name FROM " + name);
  }
  sql.push_back("CREATE VIEW v0 AS " + all_tables);
  for (int k = 1; k <= 15; ++k) {
    const std::string previous = "v" + std::to_string(k - 1);
    sql.push_back("CREATE VIEW v" + std::to_string(k) + " AS SELECT * FROM " + previous +
                  " UNION ALL SELECT * FROM " + previous);
  }
  sql = joined(sql, fixtures::view_as_only_layer("nested", "SELECT * FROM v15"));
  sql.push_back("PRAGMA writable_schema = ON");
  sql.push_back("UPDATE sqlite_master SET type = '" + type + "' WHERE type = 'view'");
  return sql;
}

// Views each using the column of the one before four times: SQLite copies the expression at each
// use as it writes the views out, four times more at each level.
std::vector<std::string> repeated_columns(int levels) {
  std::vector<std::string> sql{"CREATE VIEW r0 AS SELECT fid, geom, name, 1 AS x FROM wells"};
  for (int k = 1; k <= levels; ++k) {
    sql.push_back("CREATE VIEW r" + std::to_string(k) +
                  " AS SELECT fid, geom, name, x+x+x+x AS x " + "FROM r" + std::to_string(k - 1));
  }
  return joined(
      sql, fixtures::view_as_only_layer("repeated", "SELECT * FROM r" + std::to_string(levels)));
}

// Generated columns each the sum of the one before with itself, 25 of them.
std::vector<std::string> generated_columns() {
  std::string columns = "c0 INTEGER";
  for (int k = 1; k <= 25; ++k) {
    columns += ", c" + std::to_string(k) + " AS (c" + std::to_string(k - 1) + " + c" +
               std::to_string(k - 1) + ")";
  }
  return joined({"CREATE TABLE g (fid INTEGER PRIMARY KEY, geom BLOB, name TEXT, " + columns + ")",
                 "INSERT INTO g (fid, geom, name, c0) SELECT fid, geom, name, 1 FROM wells"},
                fixtures::view_as_only_layer("generated", "SELECT fid, geom, name, c25 FROM g"));
}

// A view whose one call of a function on long values takes far longer than the reader may.
std::vector<std::string> costly_call(const std::string& condition) {
  return fixtures::view_as_only_layer("costly",
                                      "SELECT fid, geom, name FROM wells WHERE " + condition);
}

// Half a megabyte of "a", and a pattern of forty thousand "a" and a "b" to find in it: every
// place in the text is tried against most of the pattern.
const std::string kLongA = "(SELECT printf('%.*c', 500000, 'a'))";
const std::string kManyA = "printf('%.*c', 40000, 'a')";

std::string star_polygon(int points) {
  // A star whose edges cross each other's again and again: making it valid takes GEOS a time
  // growing with the square of its points.
  std::string wkt = "POLYGON ((";
  for (int index = 0; index <= points; ++index) {
    const double angle =
        2.0 * M_PI * static_cast<double>((index * 1999) % points) / static_cast<double>(points);
    wkt += (index == 0 ? "" : ", ") + std::to_string(1000 * std::cos(angle)) + " " +
           std::to_string(1000 * std::sin(angle));
  }
  return wkt + "))";
}

struct Hostile {
  std::string label;
  std::vector<std::string> sql;
  // Grows past any memory the sanitized reader could be given.
  bool grows = false;
  // Written with a layer of its own instead of the one point.
  std::optional<Layer> layer = std::nullopt;
};

void PrintTo(const Hostile& package, std::ostream* out) {
  *out << package.label;
}

std::vector<Hostile> hostile_packages() {
  std::vector<Hostile> packages = {
      {"views typed VIEW", nested_views("VIEW")},
      {"views typed View", nested_views("View")},
      {"a column used four times a level", repeated_columns(12), true},
      {"generated columns", generated_columns(), true},
      {"LIKE with an escape",
       costly_call(kLongA + " LIKE '%' || " + kManyA + " || 'b' ESCAPE '\xc3\xa9'")},
      {"LIKE", costly_call(kLongA + " LIKE '%' || " + kManyA + " || 'b'")},
      {"GLOB", costly_call(kLongA + " GLOB '*' || " + kManyA + " || 'b'")},
      {"instr", costly_call("instr((SELECT printf('%.*c', 1000000, 'a')), printf('%.*c', 400000, "
                            "'a') || 'b') > 0")},
      {"printf repeating a character", costly_call("printf('%.*c', 1000000000, 'x') <> ''")},
      {"replace", costly_call("replace((SELECT printf('%.*c', 1000000, 'a')), printf('%.*c', "
                              "524287, 'a') || 'b', 'c') <> ''")},
      {"trim", costly_call("trim(" + kLongA + ", printf('%.*c', 80000, 'b') || 'a') <> ''")},
      {"json_patch",
       costly_call("json_patch((WITH RECURSIVE counter(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                   "FROM counter WHERE n < 40000) SELECT '{' || group_concat('\"k' || n || "
                   "'\":1') || '}' FROM counter), (WITH RECURSIVE counter(n) AS (SELECT 1 UNION "
                   "ALL SELECT n + 1 FROM counter WHERE n < 40000) SELECT '{' || "
                   "group_concat('\"z' || n || '\":1') || '}' FROM counter)) <> ''")},
  };
  std::string conversions;
  for (int index = 0; index < 20000; ++index) conversions += "%.1048576c";
  packages.push_back(
      {"printf of many repeats", costly_call("printf('" + conversions + "', 'x') <> ''"), true});
  Layer star{"wells", wkbPolygon, 25832, {{"name", OFTString}}, {{star_polygon(4001), {"S"}}}};
  packages.push_back(
      {"ST_MakeValid of a star",
       fixtures::view_as_only_layer("valid",
                                    "SELECT fid, ST_MakeValid(geom) AS geom, name FROM "
                                    "wells"),
       false, star});
  return packages;
}

ReaderBounds tight() {
  ReaderBounds bounds = bounds_for(0);
  bounds.processor_seconds = 1;
  bounds.memory_bytes = kReaderMemory;
  return bounds;
}

std::string refusal_of(Task task, const fs::path& folder, const ReaderBounds& bounds) {
  GisWork work;
  work.task = task;
  work.format = Format::geopackage;
  work.folder = folder;
  work.file_name = "hostile.gpkg";
  work.header_options = gdal_based::new_gdal_header_options(GeometryKind::PointSet);
  std::optional<kel_geometry::SubdividedGeometry> collection;
  const CollectionOpener open = [&](const kel_geometry::GeometryDescription& description,
                                    std::vector<kel_geometry::GeometryProperty> properties)
      -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
    return &collection.emplace(description, std::move(properties));
  };
  auto done = run_gis_work(work, bounds, &open);
  return done ? std::string("read") : done.error().text();
}

std::string refusal_of(Task task, const fs::path& folder) {
  return refusal_of(task, folder, tight());
}

std::uint64_t peak_resident_kilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::uint64_t>(usage.ru_maxrss);
}

// A GeoPackage of `features` points, whose field "name" holds F0, F1, ...
void write_points(const fs::path& path, int features) {
  Layer layer{"points", wkbPoint, 25832, {{"name", OFTString}}, {}};
  for (int index = 0; index < features; ++index) {
    layer.rows.push_back({"POINT (" + std::to_string(index) + " " + std::to_string(2 * index) + ")",
                          {std::string("F") + std::to_string(index)}});
  }
  fixtures::write_vector_file(path, "GPKG", {layer});
}

TEST(HostileGeoPackages, ASoundPackageReadBesideOnesThatRunOutOfBoundsIsReadWhole) {
  fixtures::TempFolder folder;
  write_points(folder / "sound.gpkg", 20);
  fixtures::write_vector_file(folder / "hostile.gpkg", "GPKG", {fixtures::one_well()});
  run_sqlite(folder / "hostile.gpkg", costly_call(kLongA + " LIKE '%' || " + kManyA + " || 'b'"));
  std::atomic<bool> done{false};
  // Hostile packages read to their limit, one after the other, while the sound one is read.
  auto hostile = std::async(std::launch::async, [&] {
    int refused = 0;
    do {
      refused += refusal_of(Task::import, folder.path()).starts_with("hostile.gpkg") ? 1 : 0;
    } while (!done.load());
    return refused;
  });
  struct Stop {
    std::atomic<bool>& done;
    ~Stop() { done = true; }
  } stop{done};
  for (int round = 0; round < 3; ++round) {
    const auto headers = gis::geopackage::parse_geopackage_header(
        folder.path(), "sound.gpkg", gdal_based::new_gdal_header_options(GeometryKind::PointSet));
    ASSERT_TRUE(headers) << headers.error().text();
    EXPECT_EQ(headers->size(), 20U);
    const fixtures::ImportRun run =
        fixtures::run_import(gis::geopackage::import_geopackage, folder.path(), "sound.gpkg",
                             fixtures::options_named("F19"));
    ASSERT_TRUE(run.result) << run.error();
    EXPECT_EQ(run.part<kel_geometry::PointSet>(0).points,
              (std::vector<kel_geometry::Point>{{19, 38, 0}}));
  }
  done = true;
  EXPECT_GE(hostile.get(), 1);
}

// A call of a few seconds ends within the reader's processor time, past the time SQLite's work on
// a small file may take: the refusal then names the view, in inspection and import alike, never
// the table the view reads nor an empty layer. The pattern is long enough that the call takes
// several times that time where memcmp is fast: with 40,000 "a" it took barely more, and one run
// in three ended within it.
TEST(HostileGeoPackages, ACallThatEndsPastSqlitesTimeIsRefusedNamingTheView) {
  fixtures::TempFolder folder;
  fixtures::write_vector_file(folder / "hostile.gpkg", "GPKG", {fixtures::one_well()});
  run_sqlite(folder / "hostile.gpkg",
             costly_call("instr((SELECT printf('%.*c', 1000000, 'a')), printf('%.*c', 100000, "
                         "'a') || 'b') > 0"));
  ReaderBounds bounds = tight();
  bounds.processor_seconds = 120;
  const std::string refusal =
      "hostile.gpkg's table costly is a view whose query does not end within the import's bounds";
  EXPECT_EQ(refusal_of(Task::headers, folder.path(), bounds), refusal);
  EXPECT_EQ(refusal_of(Task::import, folder.path(), bounds), refusal);
}

class HostileGeoPackage : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileGeoPackage, EndsWithinTheReadersBoundsWithARefusalNamingTheFile) {
  const Hostile& package = GetParam();
  if (package.grows && kel_helper::kAddressSanitizer) {
    GTEST_SKIP() << "the sanitizer's address space cannot be limited";
  }
  fixtures::TempFolder folder;
  fixtures::write_vector_file(folder / "hostile.gpkg", "GPKG",
                              {package.layer.value_or(fixtures::one_well())});
  run_sqlite(folder / "hostile.gpkg", package.sql);
  const std::uint64_t peak_before = peak_resident_kilobytes();
  for (const Task task : {Task::headers, Task::import}) {
    SCOPED_TRACE(task == Task::headers ? "listed" : "imported");
    const std::string refusal = refusal_of(task, folder.path());
    EXPECT_TRUE(refusal.starts_with("hostile.gpkg")) << refusal;
    EXPECT_EQ(refusal.find("damaged"), std::string::npos) << refusal;
  }
  // The reader took what it took; this process took none of it.
  EXPECT_LT(peak_resident_kilobytes() - peak_before, std::uint64_t{64} << 10);

  // Nothing of it stays with the importing process: a sound package is read whole.
  fixtures::write_vector_file(folder / "sound.gpkg", "GPKG", {fixtures::one_well()});
  const fixtures::ImportRun run =
      fixtures::run_import(gis::geopackage::import_geopackage, folder.path(), "sound.gpkg",
                           fixtures::options_named("W1"));
  ASSERT_TRUE(run.result) << run.error();
  EXPECT_EQ(run.part<kel_geometry::PointSet>(0).points,
            (std::vector<kel_geometry::Point>{{1, 2, 0}}));
}

std::string case_name(const ::testing::TestParamInfo<Hostile>& info) {
  std::string name;
  for (const char c : info.param.label) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Packages, HostileGeoPackage, ::testing::ValuesIn(hostile_packages()),
                         case_name);

}  // namespace
}  // namespace kel_parsers::gis_reader
