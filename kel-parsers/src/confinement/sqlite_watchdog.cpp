// The watchdog's thread, its watched connections, and what it measures of each work.
#include "sqlite_watchdog.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace kel_parsers::confinement {
namespace {

// How often the watchdog looks at the works it watches: a statement goes on at most about this
// long past its bound before its connection is interrupted.
constexpr std::chrono::milliseconds kLookEvery{10};

std::optional<std::int64_t> processor_time_ns(clockid_t clock) {
  timespec now{};
  if (clock_gettime(clock, &now) != 0) return std::nullopt;
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

class Watchdog {
 public:
  static Watchdog& instance() {
    static Watchdog watchdog;
    return watchdog;
  }

  void watch(sqlite3* db, WorkTime& time) {
    {
      const std::scoped_lock lock(mutex_);
      connections_[db] = &time;
    }
    wake_.notify_all();
  }

  void forget(sqlite3* db) {
    const std::scoped_lock lock(mutex_);
    const auto found = connections_.find(db);
    if (found == connections_.end()) return;
    const WorkTime* time = found->second;
    connections_.erase(found);
    if (std::ranges::none_of(connections_,
                             [time](const auto& entry) { return entry.second == time; }))
      seen_.erase(time);
  }

  void forget(const WorkTime& time) {
    const std::scoped_lock lock(mutex_);
    std::erase_if(connections_, [&time](const auto& entry) { return entry.second == &time; });
    seen_.erase(&time);
  }

  std::vector<sqlite3*> connections_of(const WorkTime& time) {
    const std::scoped_lock lock(mutex_);
    std::vector<sqlite3*> connections;
    for (const auto& [db, timed] : connections_) {
      if (timed == &time) connections.push_back(db);
    }
    return connections;
  }

 private:
  // A stretch of a work's statement as the watchdog first saw it running, with the working
  // thread's processor time then.
  struct Seen {
    std::uint64_t stretch = 0;
    std::int64_t processor_ns = 0;
  };

  Watchdog() : thread_([this](const std::stop_token& stop) { run(stop); }) {}

  void run(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
      if (connections_.empty()) {
        wake_.wait(lock, stop, [this] { return !connections_.empty(); });
      } else {
        wake_.wait_for(lock, stop, kLookEvery, [] { return false; });
        look();
      }
    }
  }

  // Interrupts each work that took more processor time than its bound. What the working thread
  // counted is known up to the processor time it had then; what it took since, within one stretch
  // the watchdog saw running throughout, is the statement's. The share of a stretch before the
  // watchdog first saw it is left out: at most one look's worth.
  void look() {
    std::unordered_set<const WorkTime*> looked;
    for (const auto& [db, time] : connections_) {
      if (looked.insert(time).second && past_bound(*time)) interrupt(*time);
    }
  }

  bool past_bound(const WorkTime& time) {
    const std::uint64_t stretch = time.stretches.load(std::memory_order_acquire);
    if (stretch % 2 == 0) {
      seen_.erase(&time);
      return false;
    }
    const std::optional<std::int64_t> now = processor_time_ns(time.clock.load());
    if (!now || time.stretches.load(std::memory_order_acquire) != stretch) return false;
    const auto [entry, first] = seen_.try_emplace(&time, Seen{stretch, *now});
    if (first || entry->second.stretch != stretch) {
      entry->second = {stretch, *now};
      return false;
    }
    const std::int64_t counted_until =
        std::max(entry->second.processor_ns, time.counted_at_ns.load());
    return time.counted_ns.load() + (*now - counted_until) > time.bound_ns;
  }

  void interrupt(WorkTime& time) {
    time.interrupted.store(true);
    for (const auto& [db, timed] : connections_) {
      if (timed == &time) sqlite3_interrupt(db);
    }
  }

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::unordered_map<sqlite3*, WorkTime*> connections_;
  std::unordered_map<const WorkTime*, Seen> seen_;
  // Last, so that it stops before what it reads goes.
  std::jthread thread_;
};

}  // namespace

WorkTime::~WorkTime() {
  if (watched) Watchdog::instance().forget(*this);
}

void watch_connection(sqlite3* db, WorkTime& time) {
  time.watched = true;
  Watchdog::instance().watch(db, time);
}

void forget_connection(sqlite3* db) {
  Watchdog::instance().forget(db);
}

std::vector<sqlite3*> connections_timed_by(const WorkTime& time) {
  if (!time.watched) return {};
  return Watchdog::instance().connections_of(time);
}

}  // namespace kel_parsers::confinement
