// A thread that interrupts SQLite's work on a served database once the work has taken the
// processor time it may, while one of its operations runs.
//
// The thread doing the work counts its processor time at the ends of SQLite's operations (the
// steps of a statement, the reads it makes as it is prepared), but a single operation can run for
// minutes: a sort, a function over a long value. SQLite checks for an interrupt between
// operations, so the watchdog measures the working thread's processor time while an operation
// runs, and interrupts the work's connections once it passes the bound; the statement then ends
// before its next operation. A connection is interrupted only while it is open and held to that
// work: it is forgotten before SQLite closes it (watch_connection), and interrupting waits for no
// lock the closing thread holds.
#pragma once

#include <sqlite3.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace kel_parsers::confinement {

// The processor time of the work on one database, as the thread doing it counts it and as the
// watchdog reads it.
struct WorkTime {
  explicit WorkTime(std::int64_t bound_ns) : bound_ns(bound_ns) {}
  WorkTime(const WorkTime&) = delete;
  WorkTime& operator=(const WorkTime&) = delete;
  ~WorkTime();

  // The processor time the work may take.
  const std::int64_t bound_ns;
  // Odd while a statement of the work is prepared or runs without a break: each such stretch has
  // a number of its own.
  std::atomic<std::uint64_t> stretches{0};
  // The processor-time clock of the thread working in the stretch.
  std::atomic<clockid_t> clock{CLOCK_THREAD_CPUTIME_ID};
  // The processor time counted so far, and that thread's processor time when it was counted.
  std::atomic<std::int64_t> counted_ns{0};
  std::atomic<std::int64_t> counted_at_ns{0};
  // Set once the watchdog interrupted the work.
  std::atomic<bool> interrupted{false};
  // Whether any connection was watched for it; only the thread doing the work reads or sets it.
  bool watched = false;
};

// Watches `db`, a connection whose work is timed by `time`, until it is forgotten. SQLite's
// connections are forgotten as they close (forget_connection, from SQLite's trace of the close),
// and any left when `time` ends.
void watch_connection(sqlite3* db, WorkTime& time);
void forget_connection(sqlite3* db);

// The open connections whose work `time` times.
[[nodiscard]] std::vector<sqlite3*> connections_timed_by(const WorkTime& time);

}  // namespace kel_parsers::confinement
