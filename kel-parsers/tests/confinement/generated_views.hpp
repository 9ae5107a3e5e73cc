// Schemas of tables and views that read each other, written in every way SQLite takes a name, for
// comparing the measure of a view's query with the columns SQLite reads as it prepares one.
//
// Each table has a column `c` and columns of its own; each view, and each common table expression,
// gives one column `c`. A view reads the tables and the views made before it, and its own
// expressions, through joins, subqueries, stars and compounds, and names each as SQLite takes it:
// bare, "double-quoted", [bracketed], `backticked` or as a 'string literal', in any letter case,
// with comments or no space between its words. The choices come from `pick`, so that a fixed
// sequence gives a fixed schema.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace kel_parsers::confinement::testing {

// One of `n` choices, below `n`.
using Pick = std::function<std::size_t(std::size_t n)>;

// The statements that make a schema: its tables first, then its views, each reading only what
// comes before it.
[[nodiscard]] std::vector<std::string> generated_schema(const Pick& pick);

}  // namespace kel_parsers::confinement::testing
