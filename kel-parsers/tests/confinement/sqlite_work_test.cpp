// SQLite's work held to its processor time where the statement's steps alone would not see it
// pass: while statements are prepared. The work is held on a connection to an in-memory
// database, as GDAL's connections to a served file are, and given far less time than its
// statements take.
#include "kel_parsers/confinement/sqlite_work.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>

#include "in_memory_database.hpp"

namespace kel_parsers::confinement {
namespace {

using namespace std::chrono_literals;

SqliteWorkBounds bounds_of(std::chrono::nanoseconds processor_time) {
  return {.processor_time = processor_time,
          .steps = std::uint64_t{1} << 40,
          .memory = std::uint64_t{1} << 40,
          .value_length = std::uint64_t{1} << 20,
          .view_reads = std::uint64_t{1} << 40};
}

// Preparing a statement on a view of 8,000 literals takes some milliseconds, before the
// statement's first step; a thousand of them are ended long before, also while another statement
// has handed back a row and waits for its next step.
TEST(SqliteWork, PreparingStatementsIsWorkEndedPastTheProcessorTime) {
  std::string listed = "2";
  for (int fid = 3; fid < 8'000; ++fid) listed += ", " + std::to_string(fid);
  // The work outlives the connections held to it.
  SqliteWork work(bounds_of(50ms));
  const testing::Connection db = testing::in_memory_database(
      "CREATE TABLE wells (fid INTEGER PRIMARY KEY, name TEXT); INSERT INTO wells VALUES (1, "
      "'W1'), (2, 'W2'); CREATE VIEW listed AS SELECT fid, name FROM wells WHERE fid NOT IN (" +
      listed + ")");
  hold_to_bounds(work, db.get());
  sqlite3_stmt* reading = nullptr;
  sqlite3_prepare_v2(db.get(), "SELECT name FROM wells", -1, &reading, nullptr);
  EXPECT_EQ(sqlite3_step(reading), SQLITE_ROW);
  int prepared = 0;
  for (; prepared < 1000; ++prepared) {
    sqlite3_stmt* statement = nullptr;
    const int done = sqlite3_prepare_v2(db.get(), "SELECT * FROM listed", -1, &statement, nullptr);
    sqlite3_finalize(statement);
    if (done != SQLITE_OK) break;
  }
  sqlite3_finalize(reading);
  EXPECT_LT(prepared, 1000);
  EXPECT_TRUE(work.stopped());
}

// What a statement named and SQLite refused is told while that refusal is the connection's last
// word: a statement that runs after it leaves SQLite's code saying so, though not its message.
TEST(SqliteWork, WhatSqliteDidNotRunIsToldUntilAnotherStatementRuns) {
  SqliteWork work(bounds_of(60s));
  const testing::Connection db = testing::in_memory_database(
      "CREATE TABLE wells (fid INTEGER PRIMARY KEY, name TEXT); INSERT INTO wells VALUES (1, "
      "'W1')");
  hold_to_bounds(work, db.get());
  sqlite3_stmt* reading = nullptr;
  sqlite3_prepare_v2(db.get(), "SELECT name FROM wells", -1, &reading, nullptr);
  sqlite3_stmt* refused = nullptr;
  EXPECT_NE(sqlite3_prepare_v2(db.get(), "SELECT ST_Union(name) FROM wells", -1, &refused, nullptr),
            SQLITE_OK);
  EXPECT_EQ(work.unavailable_sql(),
            (UnavailableSql{UnavailableSql::Kind::Function, "ST_Union", false}));
  EXPECT_EQ(sqlite3_step(reading), SQLITE_ROW);
  EXPECT_EQ(work.unavailable_sql(), std::nullopt);
  sqlite3_finalize(reading);
}

// Each bound ends a statement that passes it alone, the others far off: counting 3 * 10^6 rows
// takes SQLite some 10^7 steps, and sorting a thousand rows of 64 KiB holds 64 MB in its memory,
// on disk were its temporary files not kept in memory. Both end, within seconds, where nothing
// bounds them.
TEST(SqliteWork, EachBoundEndsAStatementThatPassesIt) {
  constexpr std::uint64_t kFarOff = std::uint64_t{1} << 40;
  const struct {
    std::string label;
    SqliteWorkBounds bounds;
    std::string sql;
  } statements[] = {
      {"steps",
       {.processor_time = 1h,
        .steps = 1'000'000,
        .memory = kFarOff,
        .value_length = std::uint64_t{1} << 20,
        .view_reads = kFarOff},
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000) "
       "SELECT count(*) FROM n"},
      {"memory",
       {.processor_time = 1h,
        .steps = kFarOff,
        .memory = std::uint64_t{16} << 20,
        .value_length = std::uint64_t{1} << 20,
        .view_reads = kFarOff},
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
       "SELECT length(b) FROM (SELECT randomblob(65536) AS b FROM n ORDER BY b)"},
  };
  for (const auto& statement : statements) {
    SCOPED_TRACE(statement.label);
    SqliteWork work(statement.bounds);
    const testing::Connection db = testing::in_memory_database();
    hold_to_bounds(work, db.get());
    sqlite3_stmt* running = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(), statement.sql.c_str(), -1, &running, nullptr),
              SQLITE_OK);
    EXPECT_NE(sqlite3_step(running), SQLITE_ROW);
    sqlite3_finalize(running);
    EXPECT_TRUE(work.stopped());
  }
}

}  // namespace
}  // namespace kel_parsers::confinement
