// A function or virtual table that a database's stored SQL (a view, a generated column) names and
// SQLite does not run for it, as SQLite says when it refuses to prepare the statement.
//
// SQLite resolves the functions and virtual tables a statement names while it prepares it, and
// stops at the first it does not have: a function no library registered on the connection (a
// spatial function GDAL does not give), or a virtual table of a module none did. Others it has
// but does not run for a database's own SQL, since the connection does not trust what the schema
// holds: every function not declared harmless (load_extension, SpatiaLite's), and every virtual
// table not declared so (dbstat). Either way the file is whole: it asks for what the import does
// not give it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kel_parsers::confinement {

struct UnavailableSql {
  enum class Kind : std::uint8_t {
    // A function, called by `name`.
    Function,
    // The module of a virtual table, which implements the table.
    Module,
    // A virtual table, read by `name`.
    VirtualTable,
  };
  Kind kind = Kind::Function;
  // As SQLite names it.
  std::string name;
  // True where SQLite has it and refuses it to the database's stored SQL; false where it has none.
  bool refused = false;
  bool operator==(const UnavailableSql&) const = default;
};

// What SQLite's error message `message` says a statement named and did not get: "no such function:
// f", "unsafe use of f()", "no such module: m", "unsafe use of virtual table \"t\""; none for
// every other message.
[[nodiscard]] std::optional<UnavailableSql> unavailable_sql_in(std::string_view message);

}  // namespace kel_parsers::confinement
