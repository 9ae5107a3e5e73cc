// The measure of a view's query, written out, against what SQLite itself reads as it prepares a
// query of the view: generated schemas of views that read tables, each other and expressions of
// their own, with names written in every way SQLite takes them and the schema's types in any letter
// case, are made in an in-memory database, and SQLite's authorizer counts the columns it reads
// while it prepares `SELECT * FROM` each view.
#include "kel_parsers/confinement/view_expansion.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "generated_views.hpp"
#include "in_memory_database.hpp"

namespace kel_parsers::confinement {
namespace {

std::vector<SchemaEntry> schema_of(sqlite3* db) {
  std::vector<SchemaEntry> schema;
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master", -1, &statement, nullptr);
  const auto text = [statement](int column) {
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return value == nullptr ? std::string() : std::string(value);
  };
  while (sqlite3_step(statement) == SQLITE_ROW) schema.push_back({text(0), text(1), text(2)});
  sqlite3_finalize(statement);
  return schema;
}

int count_reads(void* reads, int action, const char*, const char*, const char*, const char*) {
  if (action == SQLITE_READ) ++*static_cast<std::uint64_t*>(reads);
  return SQLITE_OK;
}

// The columns SQLite reads as it prepares a query of every column of `view`; none when it refuses
// the view.
std::optional<std::uint64_t> sqlite_reads(sqlite3* db, const std::string& view) {
  std::uint64_t reads = 0;
  sqlite3_set_authorizer(db, count_reads, &reads);
  sqlite3_stmt* statement = nullptr;
  const std::string sql = "SELECT * FROM \"" + view + "\"";
  const int prepared = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  sqlite3_finalize(statement);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  if (prepared != SQLITE_OK) return std::nullopt;
  return reads;
}

// Writes each entry's type in the schema table of `db` in a letter case drawn by `pick`, as SQLite
// still loads it ("view", "VIEW", "vIeW"); the schema SQLite has loaded is kept.
void recase_types(sqlite3* db, const testing::Pick& pick) {
  sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
  for (const SchemaEntry& entry : schema_of(db)) {
    std::string type = entry.type;
    for (char& c : type) {
      if (pick(2) == 0) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "UPDATE sqlite_master SET type = ?1 WHERE name = ?2", -1, &statement,
                       nullptr);
    sqlite3_bind_text(statement, 1, type.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, entry.name.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
  }
  sqlite3_exec(db, "PRAGMA writable_schema = OFF", nullptr, nullptr, nullptr);
}

constexpr std::uint64_t kSqliteMostColumns = 2000;

TEST(ViewExpansion, NeverCountsFewerReadsThanSqliteMakesPreparingTheView) {
  std::mt19937 random(20240917);
  const testing::Pick pick = [&random](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  constexpr std::size_t kSchemas = 400;
  std::size_t compared = 0;
  std::size_t made = 0;
  std::size_t measured = 0;
  for (std::size_t schema = 0; schema < kSchemas; ++schema) {
    const testing::Connection db = testing::in_memory_database();
    for (const std::string& statement : testing::generated_schema(pick)) {
      // A view SQLite refuses to make is left out.
      sqlite3_exec(db.get(), statement.c_str(), nullptr, nullptr, nullptr);
    }
    // SQLite writes the types of what it makes as "table" and "view".
    made += static_cast<std::size_t>(
        std::ranges::count(schema_of(db.get()), std::string("view"), &SchemaEntry::type));
    recase_types(db.get(), pick);
    const std::vector<SchemaEntry> entries = schema_of(db.get());
    for (const ExpandedView& view : measured_views(entries, kSqliteMostColumns)) {
      ++measured;
      const std::optional<std::uint64_t> reads = sqlite_reads(db.get(), view.name);
      if (!reads) continue;
      ++compared;
      const auto entry = std::ranges::find(entries, view.name, &SchemaEntry::name);
      EXPECT_GE(view.reads, *reads) << entry->sql;
    }
  }
  // The generator writes views SQLite makes and prepares, at least one a schema, and each is
  // measured.
  EXPECT_GE(made, kSchemas);
  EXPECT_EQ(measured, made);
  EXPECT_EQ(compared, made);
}

// SQLite compares each column two tables have in common for a NATURAL join, and each a USING list
// names, without asking its authorizer, and copies the comparisons wherever the view is read
// (views of such joins over 900 columns, nested eight deep, take it seconds and a hundred megabytes
// to prepare while its authorizer is asked 511 times). So the measure counts them: joins of two
// tables of 300 columns in common compare 600 columns, in a view of a few words or of one word for
// each column.
TEST(ViewExpansion, CountsTheColumnsAJoinByCommonColumnsCompares) {
  std::string columns = "c0";
  for (int column = 1; column < 300; ++column) columns += ", c" + std::to_string(column);
  const std::string tables =
      "CREATE TABLE a (" + columns + "); CREATE TABLE b (" + columns + "); CREATE VIEW v AS ";
  for (const std::string& view : {std::string("SELECT 1 AS c FROM a NATURAL JOIN b"),
                                  "SELECT 1 AS c FROM a JOIN b USING (" + columns + ")"}) {
    SCOPED_TRACE(view.substr(0, 40));
    const testing::Connection db = testing::in_memory_database(tables + view);
    const std::vector<ExpandedView> measured = measured_views(schema_of(db.get()), 2000);
    ASSERT_EQ(measured.size(), 1U);
    EXPECT_GE(measured.front().reads, 600U);
  }
}

}  // namespace
}  // namespace kel_parsers::confinement
