// A GeoPackage whose stored SQL names a function or virtual table that SQLite does not run for it
// (confinement/unavailable_sql.hpp): the file is whole, and asks for what the import does not give.
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/confinement/sqlite_work.hpp"

namespace kel_parsers::gdal_based {

// The file whose query named `unavailable` while GDAL read `table`, which is a view or not, or,
// with none, while it opened the file.
struct UnrunnableQuery {
  std::string file;
  std::optional<std::string> table;
  bool view = false;
  confinement::UnavailableSql unavailable;
  bool operator==(const UnrunnableQuery&) const = default;
};

// "x.gpkg's table t is a view that calls the function ST_Union, which the import does not
// provide", "x.gpkg's table t is a view that calls the function load_extension, which the import
// refuses", "x.gpkg's table t is a view that reads the virtual table dbstat, which the import
// refuses", "x.gpkg's table t is not read: it needs the virtual table module VirtualText, which
// the import does not provide" (a table that is no view), or "x.gpkg is not opened: a query it
// stores calls the function ST_Union, which the import does not provide".
std::string display_text(const UnrunnableQuery& error);
std::string debug_text(const UnrunnableQuery& error);

// The error for `unavailable`, named by the last statement of `work` while GDAL read `table` of
// `file` (the file's name) or opened it.
[[nodiscard]] kel_geometry::ErrorReport unrunnable_query_error(
    std::string_view file, const confinement::SqliteWork& work,
    std::optional<std::string_view> table, confinement::UnavailableSql unavailable,
    std::source_location where = std::source_location::current());

}  // namespace kel_parsers::gdal_based
