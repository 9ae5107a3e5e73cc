// The texts of a GeoPackage whose stored SQL names what SQLite does not run for it.
#include "kel_parsers/gdal_based/unrunnable_query.hpp"

#include <fmt/format.h>

#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {
namespace {
using confinement::UnavailableSql;

// What the query asked for, and why it did not get it: "calls the function f, which the import
// refuses".
std::string asked_for(const UnavailableSql& unavailable) {
  // The trailing clause is the same for each kind, so it is chosen once and put after whatever the
  // switch names.
  const std::string_view answer =
      unavailable.refused ? "which the import refuses" : "which the import does not provide";
  switch (unavailable.kind) {
    case UnavailableSql::Kind::Function:
      return fmt::format("calls the function {}, {}", unavailable.name, answer);
    case UnavailableSql::Kind::Module:
      return fmt::format("needs the virtual table module {}, {}", unavailable.name, answer);
    case UnavailableSql::Kind::VirtualTable:
      return fmt::format("reads the virtual table {}, {}", unavailable.name, answer);
  }
  // Reached when `kind` holds none of the three values; the text is then the bare clause, without
  // a name.
  return std::string(answer);
}

std::string_view kind_name(UnavailableSql::Kind kind) {
  switch (kind) {
    case UnavailableSql::Kind::Function:
      return "Function";
    case UnavailableSql::Kind::Module:
      return "Module";
    case UnavailableSql::Kind::VirtualTable:
      return "VirtualTable";
  }
  // Keeps the debug text printable for a value outside the enumerators.
  return "None";
}
}  // namespace

// The table decides first: without one the file as a whole is refused and `view` is not looked at.
// With file "a.gpkg", table "t", `view` true and a refused function "f", the text is "a.gpkg's
// table t is a view that calls the function f, which the import refuses".
std::string display_text(const UnrunnableQuery& error) {
  const std::string asked = asked_for(error.unavailable);
  if (!error.table) return fmt::format("{} is not opened: a query it stores {}", error.file, asked);
  if (error.view) {
    return fmt::format("{}'s table {} is a view that {}", error.file, *error.table, asked);
  }
  return fmt::format("{}'s table {} is not read: it {}", error.file, *error.table, asked);
}

std::string debug_text(const UnrunnableQuery& error) {
  return fmt::format(
      "UnrunnableQuery {{ file: \"{}\", table: {}, view: {}, kind: {}, name: \"{}\", refused: {} "
      "}}",
      error.file, error.table ? "\"" + *error.table + "\"" : "None", error.view,
      kind_name(error.unavailable.kind), error.unavailable.name, error.unavailable.refused);
}

kel_geometry::ErrorReport unrunnable_query_error(std::string_view file,
                                                 const confinement::SqliteWork& work,
                                                 std::optional<std::string_view> table,
                                                 UnavailableSql unavailable,
                                                 std::source_location where) {
  UnrunnableQuery error{std::string(file), std::nullopt, false, std::move(unavailable)};
  // Both texts print this name, so it is made valid UTF-8 here, once, before the error is wrapped.
  error.unavailable.name = utf8_lossy(error.unavailable.name);
  if (table) {
    error.table = utf8_lossy(*table);
    // The view is looked up by the name as the caller gave it, since the converted one may differ
    // in its bytes. Without a table, `view` stays false.
    error.view = work.is_view(*table);
  }
  return kel_geometry::ErrorReport::wrap(std::move(error), where);
}

}  // namespace kel_parsers::gdal_based
