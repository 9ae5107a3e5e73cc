// The processor time a database's statements take, as their bound counts it: the time SQLite
// spends running them, up to each row they hand back and again from the next step on, and not
// the time the thread that reads their rows spends on its own work between rows.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <time.h>

#include <chrono>
#include <functional>
#include <limits>
#include <string>

#include "kel_parsers/confinement/sqlite_work.hpp"

namespace kel_parsers::confinement {
namespace {

using namespace std::chrono_literals;

constexpr SqliteWorkBounds kBounds{
    .processor_time = 100ms,
    .steps = std::numeric_limits<std::uint64_t>::max(),
    .memory = std::numeric_limits<std::uint64_t>::max(),
    .value_length = std::uint64_t{1} << 20,
    .view_reads = 1024,
};

// Rows counted 1 to `last`, one a step of the statement's loop.
std::string counted_rows(std::uint64_t last) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(last) + ") ";
}

std::chrono::nanoseconds thread_processor_time() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Keeps the thread busy until it has taken `time` of processor time, however long that takes on
// a loaded machine.
void take_processor_time(std::chrono::nanoseconds time) {
  const std::chrono::nanoseconds until = thread_processor_time() + time;
  while (thread_processor_time() < until) {
  }
}

// A database in memory, held to `work` as a served file's connections are.
class BoundedDatabase {
 public:
  explicit BoundedDatabase(SqliteWork& work) {
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
      ADD_FAILURE() << "no database in memory";
      return;
    }
    hold_to_bounds(work, db_);
  }
  ~BoundedDatabase() { sqlite3_close(db_); }
  BoundedDatabase(const BoundedDatabase&) = delete;
  BoundedDatabase& operator=(const BoundedDatabase&) = delete;

  // The rows `sql` hands back until it ends or is ended, calling `between` with the count after
  // each.
  int read_rows(const std::string& sql, const std::function<void(int)>& between) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db_);
      return 0;
    }
    int rows = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) between(++rows);
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  sqlite3* db_ = nullptr;
};

TEST(StatementTime, TheReadersWorkBetweenRowsIsNotTheStatements) {
  SqliteWork work(kBounds);
  BoundedDatabase database(work);
  // Twice the bound, in small parts among the rows, as a reader spends it on each feature.
  const int rows = database.read_rows(counted_rows(4000) + "SELECT i FROM n", [](int row) {
    if (row % 100 == 0) take_processor_time(5ms);
  });
  EXPECT_EQ(rows, 4000);
  EXPECT_FALSE(work.stopped());
  EXPECT_LT(work.processor_time(), kBounds.processor_time);
}

TEST(StatementTime, AStatementsWorkForEachRowAfterTheFirstIsCounted) {
  SqliteWork work(kBounds);
  BoundedDatabase database(work);
  // Each row makes and reads half a megabyte, with nothing between the rows: days of work were it
  // not ended.
  const int rows = database.read_rows(
      counted_rows(1'000'000'000) + "SELECT length(hex(randomblob(262144))) FROM n", [](int) {});
  EXPECT_GT(rows, 0);
  EXPECT_TRUE(work.stopped());
  EXPECT_GE(work.processor_time(), kBounds.processor_time);
}

}  // namespace
}  // namespace kel_parsers::confinement
