// SQLite's functions whose one call can take far longer than reading the values it is given,
// held on connections to served databases to the processor time their work may take.
//
// A statement is interrupted only between SQLite's operations, and one call of a function is one
// operation: matching a LIKE or GLOB pattern, finding a string in another (instr, replace, trim)
// or merging JSON objects takes time that grows with the length of one value times the length of
// the other, and printf's %c repeats its character as often as its precision says, whatever the
// longest value. So each of those calls is checked before it runs: one that could take longer than
// the whole work may take ends its statement as one making a value longer than SQLite's limit does
// (SQLITE_TOOBIG), a limit reached; the others are made by SQLite's own function, on a database of
// the thread's own that holds nothing, so that every result is SQLite's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

struct sqlite3;

namespace kel_parsers::confinement {

// What a connection's calls are held to. It must outlive the connection.
struct FunctionBounds {
  // The processor time the whole work may take.
  std::chrono::nanoseconds processor_time{0};
  // The longest value, in bytes: SQLite's own limit on the connection.
  std::uint64_t value_length = 0;
};

// Puts the checked functions on `db`, in place of SQLite's own of the same names.
void bound_costly_functions(sqlite3* db, const FunctionBounds& bounds);

// The most times one %c conversion of printf's `format` repeats its character, reading the
// format as SQLite's printf does; `integer(i)` is the i-th argument after the format as an
// integer (0 where there is none), which a `*` width or precision takes.
[[nodiscard]] std::uint64_t longest_character_repeat(
    std::string_view format, const std::function<std::int64_t(std::size_t index)>& integer);

}  // namespace kel_parsers::confinement
