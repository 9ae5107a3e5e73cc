// SQLite's connections to served databases, each held to the bounds of its file's work.
#include "kel_parsers/confinement/sqlite_work.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "kel_parsers/confinement/confined_file_system.hpp"

namespace kel_parsers::confinement {

struct SqliteWorkAccess;

namespace {
thread_local SqliteWork* scoped_work = nullptr;
thread_local SqliteWorkWatch* innermost_watch = nullptr;

// SQLite's memory is asked for at this many steps: the question takes a lock, and memory grows
// by at most a bounded value a step.
constexpr std::uint64_t kStepsPerMemoryCheck = 256;
}  // namespace

struct SqliteWorkAccess {
  // One more step of `work`; false when the statement must end.
  static bool step(SqliteWork& work) {
    if (!work.stopped_) {
      ++work.steps_;
      if (work.steps_ > work.bounds_.steps ||
          (work.steps_ % kStepsPerMemoryCheck == 0 && memory_grown_past_bound(work))) {
        work.stopped_ = true;
      }
    }
    if (work.stopped_ && innermost_watch != nullptr) innermost_watch->stopped_ = &work;
    return !work.stopped_;
  }

  // SQLite counts its memory for the whole process, so statements of other imports running at the
  // same time count too: they can end this work early, never let it run longer.
  static bool memory_grown_past_bound(const SqliteWork& work) {
    const std::uint64_t used = memory_used();
    return used > work.memory_at_start_ && used - work.memory_at_start_ > work.bounds_.memory;
  }

  static std::uint64_t memory_used() {
    return static_cast<std::uint64_t>(std::max<sqlite3_int64>(sqlite3_memory_used(), 0));
  }

  static void connect(SqliteWork& work, sqlite3* db) {
    if (!work.connected_) {
      work.connected_ = true;
      work.memory_at_start_ = memory_used();
    }
    sqlite3_progress_handler(db, 1, end_past_bounds, &work);
    const std::uint64_t length =
        std::min<std::uint64_t>(work.bounds_.value_length, std::numeric_limits<int>::max());
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(length));
    // On disk, a sort or a temporary table would grow unseen; in memory it counts.
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
  }

  // Reads the names of the database's views, which the schema table, never a view itself, holds:
  // bounded by the file's size, and read whether or not the work has been stopped.
  static void read_views(SqliteWork& work, sqlite3* db) {
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    work.views_ = views_of(db);
    sqlite3_progress_handler(db, 1, end_past_bounds, &work);
  }

  // SQLite asks this at each of a statement's loop steps; non-zero ends the statement.
  static int end_past_bounds(void* work) { return step(*static_cast<SqliteWork*>(work)) ? 0 : 1; }

  // The names of the database's views; none when its schema cannot be read, which GDAL then
  // reports itself.
  static std::vector<std::string> views_of(sqlite3* db) {
    std::vector<std::string> views;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'view'", -1, &statement,
                           nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement);
      return views;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      if (name != nullptr) views.emplace_back(name);
    }
    sqlite3_finalize(statement);
    return views;
  }
};

namespace {
// SQLite runs this on each connection it opens, at the end of opening it.
int bound_new_connection(sqlite3* db, char** error, const sqlite3_api_routines* /*api*/) {
  const char* file = sqlite3_db_filename(db, "main");
  if (file == nullptr || !is_served_path(file)) return SQLITE_OK;
  if (scoped_work == nullptr) {
    // A connection to a user's file without bounds would run its SQL for as long as it says.
    *error = sqlite3_mprintf("%s is opened outside the bounds of an import", file);
    return SQLITE_ERROR;
  }
  SqliteWorkAccess::connect(*scoped_work, db);
  return SQLITE_OK;
}
}  // namespace

bool SqliteWork::is_view(std::string_view table) const {
  return std::ranges::find(views_, table) != views_.end();
}

SqliteWorkScope::SqliteWorkScope(SqliteWork& work) noexcept : outer_(scoped_work) {
  scoped_work = &work;
  // GDAL clears SQLite's list of what to run on each new connection whenever it writes a
  // GeoPackage, so the list is set again each time, before GDAL connects. SQLite keeps a function
  // in it once however often it is added, and declares every entry as taking no arguments.
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(bound_new_connection));
}

SqliteWorkScope::~SqliteWorkScope() {
  scoped_work = outer_;
}

SqliteWorkWatch::SqliteWorkWatch() noexcept : outer_(innermost_watch) {
  innermost_watch = this;
}

SqliteWorkWatch::~SqliteWorkWatch() {
  innermost_watch = outer_;
}

void hold_to_bounds(SqliteWork& work, sqlite3* db) {
  if (!work.connected()) SqliteWorkAccess::connect(work, db);
  SqliteWorkAccess::read_views(work, db);
}

}  // namespace kel_parsers::confinement
