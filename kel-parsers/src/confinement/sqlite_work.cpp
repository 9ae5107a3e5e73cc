// SQLite's connections to served databases, each held to the bounds of its file's work.
#include "kel_parsers/confinement/sqlite_work.hpp"

#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <limits>

#include "kel_parsers/confinement/confined_file_system.hpp"

namespace kel_parsers::confinement {

struct SqliteWorkAccess;

namespace {
thread_local SqliteWork* scoped_work = nullptr;
thread_local SqliteWorkWatch* innermost_sqlite_work_watch = nullptr;

// SQLite's memory and the steady clock are asked for at this many operations: the questions take
// a lock and a call. An operation that runs long between them is left to the reading process's
// processor-time limit.
constexpr std::uint64_t kOperationsPerCheck = 256;
// The thread's processor time, a system call, is asked for at most this often.
constexpr std::chrono::milliseconds kProcessorTimeMeasure{10};

using Clock = std::chrono::steady_clock;

std::int64_t thread_processor_time_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}
}  // namespace

struct SqliteWorkAccess {
  // One more operation of `work`; false when the statement must end.
  static bool operation(SqliteWork& work) {
    if (!work.stopped_) {
      ++work.steps_;
      if (!work.running_since_ && !returning_row(work)) {
        // A statement goes on after handing back a row.
        start_running(work, Clock::now());
      } else if (work.steps_ % kOperationsPerCheck == 0) {
        if (processor_time_past_bound(work) || memory_grown_past_bound(work)) work.stopped_ = true;
      }
      if (work.steps_ > work.bounds_.steps) work.stopped_ = true;
    }
    if (work.stopped_ && innermost_sqlite_work_watch != nullptr)
      innermost_sqlite_work_watch->stopped_ = &work;
    return !work.stopped_;
  }

  // True while SQLite returns the row a statement handed back last: on its way out of the step it
  // asks once more for each of the step's machine steps since it last asked, and only then adds
  // them to the statement's count. Past that, the thread works for GDAL and the reader until a
  // statement runs again.
  static bool returning_row(SqliteWork& work) {
    if (work.returned_ == nullptr) return false;
    if (sqlite3_stmt_status(work.returned_, SQLITE_STMTSTATUS_VM_STEP, 0) == work.returned_steps_) {
      return true;
    }
    work.returned_ = nullptr;
    return false;
  }

  // Starts a running stretch of a statement at `since`.
  static void start_running(SqliteWork& work, Clock::time_point since) {
    if (innermost_sqlite_work_watch != nullptr) innermost_sqlite_work_watch->worked_ = &work;
    work.running_since_ = since;
  }

  // Ends the running stretch of a statement at `now`, adding it to the time within statements.
  static void stop_running(SqliteWork& work, Clock::time_point now) {
    if (!work.running_since_) return;
    work.running_ += now - *work.running_since_;
    work.running_since_.reset();
    work.stopped_running_at_ = now;
  }

  // Counts the processor time the thread took since it was last measured, in the share of that
  // time it spent within statements; a measure at most every few milliseconds.
  static bool processor_time_past_bound(SqliteWork& work) {
    const Clock::time_point now = Clock::now();
    if (now - work.measured_at_ < kProcessorTimeMeasure) return false;
    if (work.running_since_) {
      work.running_ += now - *work.running_since_;
      work.running_since_ = now;
    }
    const std::int64_t processor = thread_processor_time_ns();
    const auto elapsed = now - work.measured_at_;
    const std::int64_t taken = processor - work.counted_at_ns_;
    if (taken > 0 && elapsed.count() > 0) {
      const double share = std::min(1.0, std::chrono::duration<double>(work.running_) /
                                             std::chrono::duration<double>(elapsed));
      work.counted_ns_ += static_cast<std::int64_t>(static_cast<double>(taken) * share);
    }
    work.running_ = Clock::duration::zero();
    work.measured_at_ = now;
    work.counted_at_ns_ = processor;
    return work.counted_ns_ > work.bounds_.processor_time.count();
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

  // A statement runs from its first step until it hands back a row or ends, and again from the
  // first step it asks for after it returned a row; between, the thread works for GDAL and the
  // reader, which is not the database's work. A statement that goes on to its next row without
  // asking for a step (one that runs no loop) is counted from the end of its last row, GDAL's work
  // since included, as its own part cannot be told apart.
  //
  // SQLite says each statement that ran ends, as it is reset or finalized, before it is freed: the
  // statement that returned a row is forgotten then, and whenever another starts. It says a
  // connection closes before it frees it, and from then on the work no longer holds it.
  static int follow_statements(unsigned event, void* context, void* subject, void* /*detail*/) {
    auto& work = *static_cast<SqliteWork*>(context);
    if (event == SQLITE_TRACE_CLOSE) {
      // GDAL closes a connection on which opening the file failed before it says so.
      auto* db = static_cast<sqlite3*>(subject);
      if (at_limit(db)) work.limit_reached_ = true;
      if (out_of_memory(db)) work.out_of_memory_ = true;
      if (auto unavailable = unavailable_in(db)) work.unavailable_ = std::move(unavailable);
      std::erase(work.connections_, db);
      return 0;
    }
    if (innermost_sqlite_work_watch != nullptr) innermost_sqlite_work_watch->worked_ = &work;
    const Clock::time_point now = Clock::now();
    if (event == SQLITE_TRACE_STMT) {
      work.returned_ = nullptr;
      // Also said as a trigger's statements start, within the running statement.
      if (!work.running_since_) start_running(work, now);
      return 0;
    }
    if (event == SQLITE_TRACE_ROW && !work.running_since_) {
      start_running(work, work.stopped_running_at_);
    }
    stop_running(work, now);
    // A statement that spent its time in one long operation (a LIKE over long values, a sort) is
    // seen past its bound as it hands back its row or ends, so that its own read is refused rather
    // than the next one, or none.
    if (!work.stopped_ && processor_time_past_bound(work)) work.stopped_ = true;
    work.returned_ = nullptr;
    if (event == SQLITE_TRACE_ROW) {
      work.returned_ = static_cast<sqlite3_stmt*>(subject);
      work.returned_steps_ = sqlite3_stmt_status(work.returned_, SQLITE_STMTSTATUS_VM_STEP, 0);
    }
    if (work.stopped_ && innermost_sqlite_work_watch != nullptr)
      innermost_sqlite_work_watch->stopped_ = &work;
    return 0;
  }

  // SQLite asks this for each column a statement reads as it prepares it, also within the views
  // and expressions it has written out, and for each other thing the statement does; a refusal
  // ends the preparation. Preparing is the database's work, from the first question to the
  // statement's first row or its end.
  static int authorize(void* work, int /*action*/, const char* /*detail*/, const char* /*more*/,
                       const char* /*database*/, const char* /*view*/) {
    // A statement that SQLite refuses while it prepares it runs no step and is traced nowhere:
    // this is the one sign the thread worked on the database for it.
    if (innermost_sqlite_work_watch != nullptr)
      innermost_sqlite_work_watch->worked_ = static_cast<SqliteWork*>(work);
    return operation(*static_cast<SqliteWork*>(work)) ? SQLITE_OK : SQLITE_DENY;
  }

  static void connect(SqliteWork& work, sqlite3* db) {
    if (!work.connected_) {
      work.connected_ = true;
      work.memory_at_start_ = memory_used();
      work.measured_at_ = Clock::now();
      work.stopped_running_at_ = work.measured_at_;
      work.counted_at_ns_ = thread_processor_time_ns();
    }
    work.connections_.push_back(db);
    sqlite3_trace_v2(
        db, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE | SQLITE_TRACE_CLOSE,
        follow_statements, &work);
    hold_operations(work, db);
    const std::uint64_t length =
        std::min<std::uint64_t>(work.bounds_.value_length, std::numeric_limits<int>::max());
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, static_cast<int>(length));
    // On disk, a sort or a temporary table would grow unseen; in memory it counts.
    sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
  }

  // GDAL never sets an authorizer or a trace (its library does not call them), so SQLite asks
  // these alone on its connections.
  static void hold_operations(SqliteWork& work, sqlite3* db) {
    sqlite3_progress_handler(db, 1, end_past_bounds, &work);
    sqlite3_set_authorizer(db, authorize, &work);
  }

  static void release_operations(sqlite3* db) {
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    sqlite3_set_authorizer(db, nullptr, nullptr);
  }

  // Reads the database's schema and measures its views, before any other statement is prepared
  // on the connection. The schema table is never a view: reading it is bounded by the file's size,
  // and it is read whether or not the work has been stopped. False when a view grows past its
  // bound, and the connection must not be used.
  //
  // GDAL first connects without locks, and, when that connection cannot read a database whose
  // changes are in a write-ahead log, connects again with them: a connection that cannot read
  // the schema is left to GDAL, which prepares nothing on it that reads a view, and the schema is
  // read on the next.
  static bool measure_views(SqliteWork& work, sqlite3* db) {
    if (!work.schema_read_) {
      release_operations(db);
      const std::optional<std::vector<SchemaEntry>> schema = schema_of(db);
      hold_operations(work, db);
      if (!schema) {
        // SQLite fails the opening of a connection whose last call failed.
        sqlite3_exec(db, "", nullptr, nullptr, nullptr);
        return true;
      }
      work.schema_read_ = true;
      for (const SchemaEntry& entry : *schema) {
        if (entry.is("view")) work.views_.push_back(entry.name);
      }
      const auto most_columns =
          static_cast<std::uint64_t>(std::max(sqlite3_limit(db, SQLITE_LIMIT_COLUMN, -1), 1));
      work.grown_view_ = largest_view_past(*schema, work.bounds_.view_reads, most_columns);
      if (work.grown_view_) work.stopped_ = true;
    }
    return !work.grown_view_;
  }

  // SQLite asks this at each of a statement's loop steps; non-zero ends the statement.
  static int end_past_bounds(void* work) {
    return operation(*static_cast<SqliteWork*>(work)) ? 0 : 1;
  }

  // The database's schema; none when it cannot be read.
  static std::optional<std::vector<SchemaEntry>> schema_of(sqlite3* db) {
    std::vector<SchemaEntry> schema;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, sql FROM sqlite_master", -1, &statement,
                           nullptr) != SQLITE_OK) {
      sqlite3_finalize(statement);
      return std::nullopt;
    }
    const auto text = [statement](int column) {
      const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
      return value == nullptr ? std::string() : std::string(value);
    };
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
      schema.push_back({text(0), text(1), text(2)});
    }
    sqlite3_finalize(statement);
    if (stepped != SQLITE_DONE) return std::nullopt;
    return schema;
  }

  static std::chrono::nanoseconds processor_time(const SqliteWork& work) {
    return std::chrono::nanoseconds(work.counted_ns_);
  }

  // Whether the last statement on `db` ended at SQLite's longest value.
  static bool at_limit(sqlite3* db) { return sqlite3_extended_errcode(db) == SQLITE_TOOBIG; }

  static bool limit_reached(const SqliteWork& work) {
    return work.limit_reached_ || std::ranges::any_of(work.connections_, at_limit);
  }

  // Whether the last statement on `db` failed because SQLite's memory ran out.
  static bool out_of_memory(sqlite3* db) { return sqlite3_errcode(db) == SQLITE_NOMEM; }

  static bool out_of_memory(const SqliteWork& work) {
    return work.out_of_memory_ ||
           std::ranges::any_of(work.connections_, [](sqlite3* db) { return out_of_memory(db); });
  }

  // What the last statement on `db` named that SQLite did not run. SQLite refuses such a statement
  // with a plain error; its message is that error's only while the code says so, since a statement
  // that runs to its end keeps the message of an earlier one.
  static std::optional<UnavailableSql> unavailable_in(sqlite3* db) {
    if (sqlite3_errcode(db) != SQLITE_ERROR) return std::nullopt;
    return unavailable_sql_in(sqlite3_errmsg(db));
  }

  static std::optional<UnavailableSql> unavailable_sql(const SqliteWork& work) {
    for (sqlite3* db : work.connections_) {
      if (auto unavailable = unavailable_in(db)) return unavailable;
    }
    return work.unavailable_;
  }

  static bool is_held(const SqliteWork& work, sqlite3* db) {
    return std::ranges::find(work.connections_, db) != work.connections_.end();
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
  if (!SqliteWorkAccess::measure_views(*scoped_work, db)) {
    *error = sqlite3_mprintf("%s's view %s grows past the bounds of its import", file,
                             scoped_work->grown_view()->name.c_str());
    return SQLITE_ERROR;
  }
  return SQLITE_OK;
}
}  // namespace

SqliteWork::SqliteWork(SqliteWorkBounds bounds) : bounds_(bounds) {}

bool SqliteWork::stopped() const {
  return stopped_;
}

bool SqliteWork::limit_reached() const {
  return SqliteWorkAccess::limit_reached(*this);
}

bool SqliteWork::out_of_memory() const {
  return SqliteWorkAccess::out_of_memory(*this);
}

std::optional<UnavailableSql> SqliteWork::unavailable_sql() const {
  return SqliteWorkAccess::unavailable_sql(*this);
}

std::chrono::nanoseconds SqliteWork::processor_time() const {
  return SqliteWorkAccess::processor_time(*this);
}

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

SqliteWorkWatch::SqliteWorkWatch() noexcept : outer_(innermost_sqlite_work_watch) {
  innermost_sqlite_work_watch = this;
}

SqliteWorkWatch::~SqliteWorkWatch() {
  innermost_sqlite_work_watch = outer_;
}

void hold_to_bounds(SqliteWork& work, sqlite3* db) {
  if (!SqliteWorkAccess::is_held(work, db)) SqliteWorkAccess::connect(work, db);
  SqliteWorkAccess::measure_views(work, db);
}

}  // namespace kel_parsers::confinement
