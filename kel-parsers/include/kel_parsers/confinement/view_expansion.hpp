// How large the query of a database's view grows when SQLite prepares a statement that reads it.
//
// SQLite writes a view's query out in place of each reference to the view, and a common table
// expression's in place of each reference to it, and each star (`SELECT *`) out as the columns it
// stands for, while it prepares a statement: it copies those parts of the query whole, before it
// calls anyone back, and before any step of the statement runs, so no bound on its running sees
// that work. Views that each read the one before twice make a query that doubles with each view,
// from a few bytes of SQL each; so does one view of thousands of columns read a few hundred times.
// So the views are measured from the SQL the schema stores before any statement on the database
// is prepared; what SQLite does after it has written the query out is measured as it does it
// (sqlite_work).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kel_parsers::confinement {

// One entry of a database's schema table.
struct SchemaEntry {
  std::string type;
  std::string name;
  std::string sql;

  // Whether the entry is of `type` ("table", "view", in lower case) as SQLite takes it when it
  // loads the schema: its type written in any letter case.
  [[nodiscard]] bool is(std::string_view type) const;
};

// A view and how many reads its query makes once written out: the words that may each name a
// column, a table, a view or a common table expression it reads, and the columns its stars and
// joins by common columns read.
struct ExpandedView {
  std::string name;
  std::uint64_t reads = 0;
  bool operator==(const ExpandedView&) const = default;
};

// Each view of `schema`, in the schema's order, measured from its SQL's words, not its grammar.
// SQLite takes a word as a name however it is written (bare, "double-quoted", [bracketed],
// `backticked`, a 'string literal', in any letter case), so each counts as a read of whatever it
// may name; a view or an expression it names is counted again, written out, each time. A star,
// and each join by common columns (NATURAL, USING), counts as reading every column of everything
// the view names, but no more than `most_columns`, the most SQLite lets a table or a result have;
// a table has no more columns than its definition lists. So the count is never below the columns
// SQLite reads as it prepares a query that reads the view, whatever way its names are written.
[[nodiscard]] std::vector<ExpandedView> measured_views(const std::vector<SchemaEntry>& schema,
                                                       std::uint64_t most_columns);

// The view of `schema` whose query reads the most (measured_views), when that is more than
// `most_reads` (the first in the schema's order of those that read alike); none otherwise.
[[nodiscard]] std::optional<ExpandedView> largest_view_past(const std::vector<SchemaEntry>& schema,
                                                            std::uint64_t most_reads,
                                                            std::uint64_t most_columns);

}  // namespace kel_parsers::confinement
