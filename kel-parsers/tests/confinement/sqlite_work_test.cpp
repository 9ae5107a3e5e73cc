// SQLite's work held to its processor time where the statement's steps alone would not see it
// pass: while statements are prepared, and while a few long operations run. Each work is held on
// a connection to an in-memory database, as GDAL's connections to a served file are, and given
// far less time than its statements take.
#include "kel_parsers/confinement/sqlite_work.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <future>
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

// Whether the work on `db` ends a run of `sql` before its first row.
bool ended_before_a_row(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  const int stepped = sqlite3_step(statement);
  sqlite3_finalize(statement);
  return stepped != SQLITE_ROW;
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

// Forty LIKEs of a short pattern on a megabyte, each some 10 ms and allowed on its own, in a
// statement of fewer steps than the work's steps are looked at after: the watchdog ends it once
// the work has taken its time, and a statement of another work on another connection, running
// meanwhile within its own time, goes on to its row.
TEST(SqliteWork, AFewLongOperationsAreEndedPastTheProcessorTimeAndNoOtherWorksAre) {
  const auto likes = [](int count) {
    std::string sum = "0";
    for (int term = 0; term < count; ++term) sum += " + (h LIKE '%aaaaaaaaab')";
    return "SELECT " + sum + " FROM (SELECT printf('%.*c', 1000000, 'a') AS h)";
  };
  SqliteWork other_work(bounds_of(60s));
  const testing::Connection other_db = testing::in_memory_database();
  hold_to_bounds(other_work, other_db.get());
  std::future<bool> other = std::async(std::launch::async, [&other_db, &likes] {
    return ended_before_a_row(other_db.get(), likes(20));
  });

  SqliteWork work(bounds_of(50ms));
  const testing::Connection db = testing::in_memory_database();
  hold_to_bounds(work, db.get());
  EXPECT_TRUE(ended_before_a_row(db.get(), likes(40)));
  EXPECT_TRUE(work.stopped());

  EXPECT_FALSE(other.get());
  EXPECT_FALSE(other_work.stopped());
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

}  // namespace
}  // namespace kel_parsers::confinement
