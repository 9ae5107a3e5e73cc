// The work SQLite does for GDAL on a database served to it, measured against bounds set by what
// the file holds, so that a file whose stored SQL runs away is refused early, naming its view.
//
// A GeoPackage is an SQLite database, and SQLite runs the SQL the database stores: a view's query
// runs whenever GDAL reads the view, as a feature table or as one of the GeoPackage's own tables
// that the file made a view. Nothing in the file limits how long such a query runs (a recursive
// query of 10^12 rows), how much it sorts, how long the values it makes are, or how large the
// query grows when SQLite writes the views it reads out in it. What ends such work, whatever runs
// inside SQLite, is the reading process's processor-time and memory limits, which the kernel
// holds; the measures here come first for the common ways a file's SQL runs away, and say which
// file and which view did. Each connection SQLite opens to a served file (confined_file_system)
// is held to bounds set for that file: the processor time its statements take, from the start of
// their preparation, a number of SQLite's operations (the steps of its machine, the questions it
// asks as it prepares a statement), a growth of SQLite's memory (sorting and temporary tables are
// kept in memory, where they count), and a longest value. Past a bound the running statement
// ends, and so does every later statement on the connection: GDAL sees its reads fail. SQLite is
// asked about each operation as it ends, so a single operation that runs long (a sort, one call of
// a function on long values) runs on until the process limit ends it. Writing a query's views out
// in it is the one part of preparing a statement that SQLite does without a word to anyone, so the
// views are measured before the first statement is prepared (view_expansion): a connection to a
// database whose view grows past its bound is not opened at all.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kel_parsers/confinement/unavailable_sql.hpp"
#include "kel_parsers/confinement/view_expansion.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace kel_parsers::confinement {

struct SqliteWorkBounds {
  // Processor time the thread spends preparing and running the database's statements, from the
  // start of their preparation or their next step to the row or the end they hand back.
  std::chrono::nanoseconds processor_time{0};
  // SQLite's operations: the steps of its virtual machine (its loops and jumps, about one per row a
  // query visits), and the questions it asks as it prepares a statement (one for each column it
  // reads).
  std::uint64_t steps = 0;
  // Bytes by which SQLite's memory may grow while the database's statements run.
  std::uint64_t memory = 0;
  // The longest string or blob a statement may read or make, in bytes.
  std::uint64_t value_length = 0;
  // Reads a view's query may make once the views and expressions it reads are written out in it
  // (largest_view_past).
  std::uint64_t view_reads = 0;
};

// The work done on one served database, shared by the connections GDAL opens to it. It must
// outlive them: the owner of GDAL's dataset keeps it until the dataset is closed.
class SqliteWork {
 public:
  explicit SqliteWork(SqliteWorkBounds bounds);
  SqliteWork(const SqliteWork&) = delete;
  SqliteWork& operator=(const SqliteWork&) = delete;
  ~SqliteWork() = default;

  // True once SQLite connected to the database under these bounds.
  [[nodiscard]] bool connected() const { return connected_; }
  // True once a statement on the database was ended for passing a bound, or the database was not
  // connected to for a view that grows past its bound.
  [[nodiscard]] bool stopped() const;
  // True when the last statement on a connection to the database ended at SQLite's longest value:
  // a limit reached, not a file that is damaged.
  [[nodiscard]] bool limit_reached() const;
  // True when the last statement on a connection to the database failed for want of memory: SQLite
  // could not get what it asked for, within its own heap limit or the process's. A limit reached,
  // not a file that is damaged.
  [[nodiscard]] bool out_of_memory() const;
  // What the last statement on a connection to the database named that SQLite does not run for it
  // (unavailable_sql_in); none when it was refused for nothing of the kind.
  [[nodiscard]] std::optional<UnavailableSql> unavailable_sql() const;
  // The work done so far, against its bounds.
  [[nodiscard]] const SqliteWorkBounds& bounds() const { return bounds_; }
  [[nodiscard]] std::uint64_t steps() const { return steps_; }
  [[nodiscard]] std::chrono::nanoseconds processor_time() const;
  // The view that grows past its bound; none when no view does.
  [[nodiscard]] const std::optional<ExpandedView>& grown_view() const { return grown_view_; }
  // The database's views, as its schema named them when SQLite connected to it.
  [[nodiscard]] const std::vector<std::string>& views() const { return views_; }
  [[nodiscard]] bool is_view(std::string_view table) const;

 private:
  friend struct SqliteWorkAccess;
  SqliteWorkBounds bounds_;
  std::uint64_t steps_ = 0;
  std::uint64_t memory_at_start_ = 0;
  // Asking for the thread's processor time is a system call, too slow for each row a statement
  // hands back; the steady clock is not. So the time within statements is taken on the steady
  // clock, and the processor time since the last measure is counted in the share of it spent
  // within statements: the time counted so far, and the thread's processor time when it was.
  std::int64_t counted_ns_ = 0;
  std::int64_t counted_at_ns_ = 0;
  std::optional<std::chrono::steady_clock::time_point> running_since_;
  std::chrono::steady_clock::time_point stopped_running_at_;
  std::chrono::steady_clock::duration running_{0};
  // The statement that handed back the last row, and its count of machine steps then, while SQLite
  // may still be returning that row.
  sqlite3_stmt* returned_ = nullptr;
  int returned_steps_ = 0;
  std::chrono::steady_clock::time_point measured_at_;
  bool connected_ = false;
  bool schema_read_ = false;
  bool stopped_ = false;
  // The open connections held to the work, each forgotten as SQLite closes it.
  std::vector<sqlite3*> connections_;
  // Whether a connection closed after a statement ended at a limit, or for want of memory, and
  // what SQLite did not run for the last statement on it.
  bool limit_reached_ = false;
  bool out_of_memory_ = false;
  std::optional<UnavailableSql> unavailable_;
  std::vector<std::string> views_;
  std::optional<ExpandedView> grown_view_;
};

// While one lives, each connection the calling thread opens to a served file is held to `work`
// from its start; GDAL connects to a GeoPackage while it opens it, and reads its own tables right
// away. A connection the thread opens to a served file without one fails to open.
class SqliteWorkScope {
 public:
  explicit SqliteWorkScope(SqliteWork& work) noexcept;
  ~SqliteWorkScope();
  SqliteWorkScope(const SqliteWorkScope&) = delete;
  SqliteWorkScope& operator=(const SqliteWorkScope&) = delete;

 private:
  SqliteWork* outer_ = nullptr;
};

// Sees, on the calling thread while it lives, a statement ended for passing its bounds: the
// reader that asked GDAL for a feature then says why the read failed. The innermost watch of a
// thread sees it.
class SqliteWorkWatch {
 public:
  SqliteWorkWatch() noexcept;
  ~SqliteWorkWatch();
  SqliteWorkWatch(const SqliteWorkWatch&) = delete;
  SqliteWorkWatch& operator=(const SqliteWorkWatch&) = delete;

  // The work whose statement was ended since construction; null when none was.
  [[nodiscard]] const SqliteWork* stopped() const { return stopped_; }
  // The last work SQLite did for the thread since construction, preparing a statement or running
  // one; null when it did none. How its last statement ended says why a read failed
  // (limit_reached, out_of_memory, unavailable_sql).
  [[nodiscard]] const SqliteWork* worked() const { return worked_; }

 private:
  friend struct SqliteWorkAccess;
  SqliteWorkWatch* outer_ = nullptr;
  const SqliteWork* stopped_ = nullptr;
  const SqliteWork* worked_ = nullptr;
};

// Holds GDAL's open connection `db` to `work`, if it is not already (SQLite opened it while
// another library had cleared what SqliteWorkScope asks of it), measuring its views then.
void hold_to_bounds(SqliteWork& work, sqlite3* db);

}  // namespace kel_parsers::confinement
