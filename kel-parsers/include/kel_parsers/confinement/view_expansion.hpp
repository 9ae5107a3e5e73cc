// How large the query of a database's view grows when SQLite prepares a statement that reads it.
//
// SQLite writes a view's query out in place of each reference to the view, and a common table
// expression's in place of each reference to it, while it prepares a statement: before any step
// of the statement runs, so no bound on its running sees that work. Views that each read the one
// before twice make a query that doubles with each view, from a few bytes of SQL each; preparing
// it takes time that grows faster than its size. So the views are measured from the SQL the
// schema stores before any statement on the database is prepared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel_parsers::confinement {

// One entry of a database's schema table.
struct SchemaEntry {
  std::string type;
  std::string name;
  std::string sql;
};

// A view and how many times its query, written out, reads tables, views and common table
// expressions.
struct ExpandedView {
  std::string name;
  std::uint64_t reads = 0;
  bool operator==(const ExpandedView&) const = default;
};

// The view of `schema` whose query reads the most, when that is more than `most_reads` (the
// first in the schema's order of those that read alike); none otherwise. A view is measured from
// its SQL's words, not its grammar: each word that names a table, a view or a common table
// expression of the view counts as a read of it, so the count is never below SQLite's.
[[nodiscard]] std::optional<ExpandedView> largest_view_past(const std::vector<SchemaEntry>& schema,
                                                            std::uint64_t most_reads);

}  // namespace kel_parsers::confinement
