// The work SQLite does for GDAL on a database served to it, bounded by what the file holds.
//
// A GeoPackage is an SQLite database, and SQLite runs the SQL the database stores: a view's query
// runs whenever GDAL reads the view, as a feature table or as one of the GeoPackage's own tables
// that the file made a view. Nothing in the file limits how long such a query runs (a recursive
// query of 10^12 rows), how much it sorts, or how long the values it makes are. So each connection
// SQLite opens to a served file (confined_file_system) is held to bounds set for that file: a
// number of steps of SQLite's machine, a growth of SQLite's memory (sorting and temporary tables
// are kept in memory, where they count), and a longest value. Past a bound the running statement
// ends, and so does every later statement on the connection: GDAL sees its reads fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace kel_parsers::confinement {

struct SqliteWorkBounds {
  // Steps of SQLite's virtual machine: its loops and jumps, about one per row a query visits.
  std::uint64_t steps = 0;
  // Bytes by which SQLite's memory may grow while the database's statements run.
  std::uint64_t memory = 0;
  // The longest string or blob a statement may read or make, in bytes.
  std::uint64_t value_length = 0;
};

// The work done on one served database, shared by the connections GDAL opens to it. It must
// outlive them: the owner of GDAL's dataset keeps it until the dataset is closed.
class SqliteWork {
 public:
  explicit SqliteWork(SqliteWorkBounds bounds) : bounds_(bounds) {}
  SqliteWork(const SqliteWork&) = delete;
  SqliteWork& operator=(const SqliteWork&) = delete;

  // True once SQLite connected to the database under these bounds.
  [[nodiscard]] bool connected() const { return connected_; }
  // True once a statement on the database was ended for passing a bound.
  [[nodiscard]] bool stopped() const { return stopped_; }
  // The database's views, as its schema named them once GDAL had opened it (hold_to_bounds).
  [[nodiscard]] const std::vector<std::string>& views() const { return views_; }
  [[nodiscard]] bool is_view(std::string_view table) const;

 private:
  friend struct SqliteWorkAccess;
  SqliteWorkBounds bounds_;
  std::uint64_t steps_ = 0;
  std::uint64_t memory_at_start_ = 0;
  bool connected_ = false;
  bool stopped_ = false;
  std::vector<std::string> views_;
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

 private:
  friend struct SqliteWorkAccess;
  SqliteWorkWatch* outer_ = nullptr;
  const SqliteWork* stopped_ = nullptr;
};

// Holds GDAL's open connection `db` to `work`, if it is not already (SQLite opened it while
// another library had cleared what SqliteWorkScope asks of it), and reads the database's views.
// The views are read only now: GDAL first sets the connection up to read a database whose changes
// are in a write-ahead log, and any read before that fails its opening.
void hold_to_bounds(SqliteWork& work, sqlite3* db);

}  // namespace kel_parsers::confinement
