// The checked functions against SQLite's own: the same results where a call is within the work's
// time, and printf's repetitions read from its format as SQLite's printf reads them.
#include "kel_parsers/confinement/bounded_functions.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "in_memory_database.hpp"
#include "kel_parsers/confinement/sqlite_work.hpp"

namespace kel_parsers::confinement {
namespace {

using namespace std::chrono_literals;

// What `sql` gives on `db`: its first value as SQL writes it out (quote()), with its type, or
// SQLite's error message.
std::string result_of(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  std::string result;
  // The call is evaluated in an inner SELECT, and the outer one asks for its quoted form and its
  // type, so that the text '1' and the integer 1 do not pass for the same result. The statement is
  // stepped only if it was prepared.
  if (sqlite3_prepare_v2(
          db, ("SELECT quote(value), typeof(value) FROM (SELECT (" + sql + ") AS value)").c_str(),
          -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW) {
    // quote() writes SQL NULL as the text NULL, so a null result still gives a string to copy
    // here.
    result = std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))) + " " +
             reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
  } else {
    // The message is fetched before the statement is finalized, because later calls on the
    // connection may replace it.
    result = std::string("error: ") + sqlite3_errmsg(db);
  }
  // A failed prepare leaves the pointer null, which sqlite3_finalize accepts as a no-op.
  sqlite3_finalize(statement);
  return result;
}

TEST(BoundedFunctions, GiveSqlitesOwnResultsWithinTheWorksTime) {
  // Text, blobs, numbers and NULL are mixed on purpose, with two-byte characters to show up
  // counting by bytes. Some calls fail in SQLite itself, such as an ESCAPE of two characters, and
  // then the error texts have to agree. The pattern of 50001 characters is one longer than
  // SQLite's default limit for LIKE.
  const std::string calls[] = {
      "'Wells' LIKE 'w%'",
      "'W_1' LIKE 'W!_%' ESCAPE '!'",
      "'W\u00e91' LIKE 'w\u00e9_'",
      "like('%b', 'aab')",
      "x'6162' LIKE 'ab'",
      "'Wells' GLOB 'W*[a-z]'",
      "'Wells' GLOB 'w*'",
      "'W1' GLOB x'5731'",
      "NULL LIKE 'a'",
      "'a%c' LIKE 'a%%' ESCAPE '%'",
      "'a\u00e9b' LIKE 'a\u00e9_' ESCAPE '\u00e9'",
      "'ab' LIKE 'a_' ESCAPE 'xy'",
      "'ab' LIKE 'a%' ESCAPE NULL",
      "'a' LIKE printf('%.*c', 50001, 'a')",
      "instr('h\u00e9llo w\u00f6rld', 'w\u00f6')",
      "instr(x'0001020304', x'0203')",
      "instr(12345, 34)",
      "instr('abc', '')",
      "instr('abc', NULL)",
      "replace('a-b-c', '-', '+-+')",
      "replace('abc', '', 'x')",
      "replace(x'616263', 'b', 'x')",
      "trim('xxhixx', 'x')",
      "ltrim('  hi  ')",
      "rtrim('h\u00e9\u00e9', '\u00e9')",
      "trim(NULL, 'x')",
      "json_patch('{\"a\":1,\"b\":{\"c\":2}}', '{\"b\":{\"c\":null,\"d\":3}}')",
      "json_object('patched', json_patch('{\"a\":1}', '{\"b\":2}'))",
      "json_patch('{', '{}')",
      "printf('%d|%5.2f|%-4s|%q|%.3c|%*d|%%|%n', 7, 3.14159, 'ab', 'it''s', 'x', 4, 9)",
      "printf('%.*c', 5, '\u00e9')",
      "format('%s and %s', 'one', 2)",
      "printf(NULL)",
      "printf('%y%d', 1)",
  };
  const testing::Connection own = testing::in_memory_database();
  // The bounds lie far above what these calls need, so that a difference comes from a function's
  // result and not from a limit: a value may have 1048576 bytes, and the longest text above has
  // 50001 characters.
  SqliteWork work({.processor_time = 10s,
                   .steps = std::uint64_t{1} << 40,
                   .memory = std::uint64_t{1} << 40,
                   .value_length = std::uint64_t{1} << 20,
                   .view_reads = std::uint64_t{1} << 40});
  const testing::Connection checked = testing::in_memory_database();
  hold_to_bounds(work, checked.get());
  for (const std::string& call : calls) {
    SCOPED_TRACE(call);
    EXPECT_EQ(result_of(checked.get(), call), result_of(own.get(), call));
  }
}

// A format of conversions that take arguments in every way SQLite's printf reads them, ending in
// one %c between bars: what SQLite repeats there, the characters between the bars that are not
// padding, is what the format is read to repeat.
TEST(BoundedFunctions, ReadPrintfsRepetitionsAsSqliteDoes) {
  // The fixed seed makes the generator give the same numbers on each run, so a failing format can
  // be produced again.
  std::mt19937 random(7);
  const auto pick = [&random](std::size_t n) {
    // Both ends of the distribution are included, hence n - 1; `n` must be at least 1, as 0 would
    // wrap round to the largest value.
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  // Writes one conversion in the order printf expects: up to two flags, a width, a precision, a
  // length and the type. The width is a number from 1 to 20, a `*` that takes an argument, or
  // absent.
  const auto specification = [&pick](bool repeating) {
    static constexpr std::string_view kFlags = "-+ #!0,";
    std::string written = "%";
    for (std::size_t flags = pick(3); flags > 0; --flags) written += kFlags[pick(kFlags.size())];
    switch (pick(3)) {
      case 0:
        written += std::to_string(1 + pick(20));
        break;
      case 1:
        written += "*";
        break;
      default:
        break;
    }
    // The two long precisions are 2^32 + 5 and 2^31 + 5, too large for a signed 32-bit number; cut
    // to their low 31 bits, both are 5.
    static const std::string kPrecisions[] = {"",     ".*",          ".0",         ".7",
                                              ".300", ".4294967301", ".2147483653"};
    written += kPrecisions[pick(std::size(kPrecisions))];
    static const std::string kLengths[] = {"", "", "l", "ll"};
    written += kLengths[pick(std::size(kLengths))];
    static constexpr std::string_view kTypes = "dsxXouifeEgGqQwzrp%n";
    // The conversion between the bars is always %c. Elsewhere about one in twenty is %y, which
    // SQLite does not know, so that formats with an invalid conversion are tried too.
    written += repeating ? 'c' : pick(20) == 0 ? 'y' : kTypes[pick(kTypes.size())];
    return written;
  };
  const testing::Connection own = testing::in_memory_database();
  for (int format_number = 0; format_number < 2000; ++format_number) {
    std::string format;
    // Up to three conversions come first and use up arguments of their own, which shifts the one
    // that the last %c takes its precision from.
    for (std::size_t before = pick(4); before > 0; --before) format += specification(false) + ":";
    format += "|" + specification(true) + "|";
    static const std::int64_t kArguments[] = {
        0, 1, 3, 7, -5, 250, 2000, 4294967301LL, -2147483648LL, 2147483648LL};
    // Twelve is enough for the longest format: at most four conversions, each taking up to three
    // arguments for width, precision and value.
    std::vector<std::int64_t> arguments(12);
    for (std::int64_t& argument : arguments) argument = kArguments[pick(std::size(kArguments))];
    std::string sql = "printf('" + format + "'";
    for (const std::int64_t argument : arguments) sql += ", " + std::to_string(argument);
    sql += ")";
    std::string printed;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(own.get(), ("SELECT " + sql).c_str(), -1, &statement, nullptr);
    // Without a row or with a NULL result `printed` stays empty, and the expected count is then 0.
    if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
      printed = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    sqlite3_finalize(statement);
    std::uint64_t repeated = 0;
    const std::size_t last = printed.rfind('|');
    // Asking for `last` above 0 keeps `last - 1` from wrapping round.
    if (last != std::string::npos && last > 0) {
      const std::size_t first = printed.rfind('|', last - 1);
      // %c prints the first character of its argument's text, here a digit or a minus sign and
      // never a space, so spaces can only be padding. With the argument 7, "%8.5c" prints three
      // spaces and 77777, which counts as 5.
      for (std::size_t at = first + 1; at < last; ++at) repeated += printed[at] != ' ' ? 1 : 0;
    }
    SCOPED_TRACE(sql);
    // The function under test sees just the format and the arguments, not the printed text, so
    // both counts are reached independently.
    EXPECT_EQ(longest_character_repeat(format,
                                       [&arguments](std::size_t index) {
                                         // An argument past the end reads as 0, as SQLite's printf
                                         // treats a missing number.
                                         return index < arguments.size() ? arguments[index] : 0;
                                       }),
              repeated);
  }
}

}  // namespace
}  // namespace kel_parsers::confinement
