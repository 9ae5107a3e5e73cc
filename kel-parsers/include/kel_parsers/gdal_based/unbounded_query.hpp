// A GeoPackage whose stored SQL makes SQLite work past the bounds of its import.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/confinement/sqlite_work.hpp"

namespace kel_parsers::gdal_based {

// The bounds of SQLite's work on a database file of `bytes` bytes. A plain table's rows take
// bytes of the file each, and reading one takes SQLite a few steps and nanoseconds, so reading
// every table whole, several times over, stays far below them; so does what GDAL reads of its own
// tables for each of a thousand layers, at a tenth of them at most, and the views of a sound file,
// which read a handful of its tables. A view's query is bounded by nothing in the file.
[[nodiscard]] confinement::SqliteWorkBounds sqlite_work_bounds(std::uint64_t bytes);

// The file whose SQLite work passed its bounds: while GDAL read `table`, which is a view or not,
// or, with none, while it opened the file; or, `grown`, whose view `table` grows past its bound
// when written out, which is found before any statement is prepared; or, `limit`, whose query
// there made a value longer than SQLite was let make.
struct UnboundedQuery {
  std::string file;
  std::optional<std::string> table;
  bool view = false;
  bool grown = false;
  bool limit = false;
  bool operator==(const UnboundedQuery&) const = default;
};

// "x.gpkg's table t is a view whose query does not end within the import's bounds",
// "x.gpkg's view v is too large to read within the import's bounds: written out with the views it
// reads, its query reads tables more often than the file's size allows",
// "x.gpkg's table t is not read within the import's bounds" (a table that is no view, whose
// reading read one) or "x.gpkg is not opened within the import's bounds: a query it stores does
// not end"; a limit reached: "x.gpkg's table t is a view whose query makes a value that is larger
// than the import allows", "x.gpkg's table t is not read: a value made as it is read is larger
// than the import allows" or "x.gpkg is not opened: a query it stores makes a value that is larger
// than the import allows".
std::string display_text(const UnboundedQuery& error);
std::string debug_text(const UnboundedQuery& error);

// The error for `work`, stopped while GDAL read `table` of `file` (the file's name) or opened it,
// or not connected to for its grown view; for a work not stopped, the limit it reached there.
[[nodiscard]] kel_geometry::ErrorReport unbounded_query_error(
    std::string_view file, const confinement::SqliteWork& work,
    std::optional<std::string_view> table,
    std::source_location where = std::source_location::current());

}  // namespace kel_parsers::gdal_based
