// The bounds of SQLite's work on a GeoPackage, and the texts of a query that passed them.
#include "kel_parsers/gdal_based/unbounded_query.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "kel_helper/numeric.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {
namespace {
using namespace std::chrono_literals;

// Processor time any file's statements may take, whatever its size: GDAL's own queries on a file
// of a few megabytes take milliseconds.
constexpr std::chrono::nanoseconds kBaseProcessorTime = 1s;
// Reading a table's rows takes SQLite about a nanosecond a byte, but GDAL reads the schema table
// whole several times for each layer it reads, so its work on a file of many small layers grows
// with the square of their number: on a GeoPackage of a thousand layers of ten points (20 MB),
// 3 to 6 s on a loaded machine, a twentieth of the time this rate gives it
// (bench/geopackage_work). A large file's bound is not capped: it only gives a refusal that names
// the view, and the reading process's processor-time limit ends the work on a file of any size.
constexpr std::chrono::nanoseconds kProcessorTimePerByte = 6us;
// Reads any view may make once written out, whatever the file's size; a view of a sound file reads
// a few dozen columns of a handful of its tables. Preparing a statement takes time growing faster
// than the query written out, so past a size no file's may grow: at that size, preparing takes a
// fifth of a second.
constexpr std::uint64_t kBaseViewReads = 8192;
constexpr std::uint64_t kBytesPerViewRead = 128;
constexpr std::uint64_t kMostViewReads = 32768;
// Steps any file may take, whatever its size: well under a second of SQLite's work. GDAL's reads
// of the schema table for each layer of a file of a thousand small layers take 7 steps a byte.
constexpr std::uint64_t kBaseSteps = std::uint64_t{1} << 24;
constexpr std::uint64_t kStepsPerByte = 128;
// Memory any file may take, whatever its size, beyond what SQLite holds when it is opened.
constexpr std::uint64_t kBaseMemory = std::uint64_t{64} << 20;
// A value no longer than the file, which it is read from, but room for small computed ones.
constexpr std::uint64_t kShortestLongestValue = std::uint64_t{1} << 20;
// SQLite's own longest value, as it is built.
constexpr std::uint64_t kSqliteLongestValue = 1'000'000'000;

}  // namespace

confinement::SqliteWorkBounds sqlite_work_bounds(std::uint64_t bytes) {
  const std::uint64_t most_nanoseconds = kel_helper::saturating_add(
      static_cast<std::uint64_t>(kBaseProcessorTime.count()),
      kel_helper::saturating_multiply(static_cast<std::uint64_t>(kProcessorTimePerByte.count()),
                                      bytes));
  return {
      .processor_time = std::chrono::nanoseconds(static_cast<std::int64_t>(std::min<std::uint64_t>(
          most_nanoseconds, static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count())))),
      .steps = kel_helper::saturating_add(kBaseSteps,
                                          kel_helper::saturating_multiply(kStepsPerByte, bytes)),
      .memory = kel_helper::saturating_add(kBaseMemory, bytes),
      .value_length = std::clamp(bytes, kShortestLongestValue, kSqliteLongestValue),
      .view_reads = std::min(kel_helper::saturating_add(kBaseViewReads, bytes / kBytesPerViewRead),
                             kMostViewReads),
  };
}

std::string display_text(const UnboundedQuery& error) {
  if (error.limit) {
    if (!error.table) {
      return fmt::format(
          "{} is not opened: a query it stores makes a value that is larger than the import allows",
          error.file);
    }
    if (error.view) {
      return fmt::format(
          "{}'s table {} is a view whose query makes a value that is larger than the import "
          "allows",
          error.file, *error.table);
    }
    return fmt::format(
        "{}'s table {} is not read: a value made as it is read is larger than the import allows",
        error.file, *error.table);
  }
  if (error.grown) {
    return fmt::format(
        "{}'s view {} is too large to read within the import's bounds: written out with the views "
        "it reads, its query reads tables more often than the file's size allows",
        error.file, error.table.value_or(""));
  }
  if (!error.table) {
    return fmt::format(
        "{} is not opened within the import's bounds: a query it stores does not end", error.file);
  }
  if (error.view) {
    return fmt::format(
        "{}'s table {} is a view whose query does not end within the import's bounds", error.file,
        *error.table);
  }
  return fmt::format("{}'s table {} is not read within the import's bounds", error.file,
                     *error.table);
}

std::string debug_text(const UnboundedQuery& error) {
  return fmt::format("UnboundedQuery {{ file: \"{}\", table: {}, view: {}, grown: {}, limit: {} }}",
                     error.file, error.table ? "\"" + *error.table + "\"" : "None", error.view,
                     error.grown, error.limit);
}

kel_geometry::ErrorReport unbounded_query_error(std::string_view file,
                                                const confinement::SqliteWork& work,
                                                std::optional<std::string_view> table,
                                                std::source_location where) {
  UnboundedQuery error{std::string(file), std::nullopt, false, false, !work.stopped()};
  if (const auto& grown = work.grown_view()) {
    error.table = utf8_lossy(grown->name);
    error.view = true;
    error.grown = true;
  } else if (table) {
    error.table = utf8_lossy(*table);
    error.view = work.is_view(*table);
  }
  return kel_geometry::ErrorReport::wrap(std::move(error), where);
}

}  // namespace kel_parsers::gdal_based
