// The checked functions, SQLite's own made on a database of the thread's own, and printf's
// repetitions read from its format.
#include "kel_parsers/confinement/bounded_functions.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kel_parsers::confinement {
namespace {

// What one call costs for each pair of bytes of two of its values, at most, in picoseconds, with
// room to spare: SQLite's LIKE and GLOB take up to about 2 ns for each byte of the pattern times
// each byte of the value (wildcards and character classes tried from each place of the value),
// trim up to 2 ns for each character of the value times each character of those it trims,
// json_patch about 0.1 ns for each byte of one object times each byte of the other, instr and
// replace, which compare with memcmp from each place of the value, about 25 ps.
enum class Made { ByMatcher, ByBuiltIn };
struct PairCosted {
  const char* name;
  int arguments;
  std::uint64_t pair_cost_ps;
  Made made;
};
constexpr PairCosted kPairCosted[] = {
    {"like", 2, 4000, Made::ByMatcher},      {"like", 3, 4000, Made::ByMatcher},
    {"glob", 2, 4000, Made::ByMatcher},      {"trim", 2, 4000, Made::ByBuiltIn},
    {"ltrim", 2, 4000, Made::ByBuiltIn},     {"rtrim", 2, 4000, Made::ByBuiltIn},
    {"instr", 2, 250, Made::ByBuiltIn},      {"replace", 3, 250, Made::ByBuiltIn},
    {"json_patch", 2, 500, Made::ByBuiltIn},
};
// printf under both of its names.
constexpr const char* kPrintfNames[] = {"printf", "format"};
// SQLite's message for a pattern longer than its limit on LIKE and GLOB patterns.
constexpr const char* kPatternTooLong = "LIKE or GLOB pattern too complex";

std::uint64_t saturating_times(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a
             ? std::numeric_limits<std::uint64_t>::max()
             : a * b;
}

std::uint64_t bytes_of(sqlite3_value* value) {
  return static_cast<std::uint64_t>(std::max(sqlite3_value_bytes(value), 0));
}

// SQLite's own functions, on an empty database in memory that only the calling thread uses.
class BuiltIns {
 public:
  static BuiltIns& of_this_thread() {
    thread_local BuiltIns built_ins;
    return built_ins;
  }

  BuiltIns(const BuiltIns&) = delete;
  BuiltIns& operator=(const BuiltIns&) = delete;

  // Gives `context` what SQLite's own `name` makes of `arguments`, no value longer than
  // `value_length`.
  void call(sqlite3_context* context, const std::string& name, int count, sqlite3_value** arguments,
            std::uint64_t value_length) {
    sqlite3_stmt* statement = statement_of(name, count);
    if (statement == nullptr) {
      sqlite3_result_error(context, sqlite3_errmsg(db_), -1);
      return;
    }
    sqlite3_limit(
        db_, SQLITE_LIMIT_LENGTH,
        static_cast<int>(std::min<std::uint64_t>(value_length, std::numeric_limits<int>::max())));
    for (int index = 0; index < count; ++index) {
      sqlite3_bind_value(statement, index + 1, arguments[index]);
    }
    if (sqlite3_step(statement) == SQLITE_ROW) {
      sqlite3_result_value(context, sqlite3_column_value(statement, 0));
    } else {
      sqlite3_result_error(context, sqlite3_errmsg(db_), -1);
      sqlite3_result_error_code(context, sqlite3_extended_errcode(db_));
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
  }

 private:
  BuiltIns() { sqlite3_open(":memory:", &db_); }

  ~BuiltIns() {
    for (const auto& [call, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  // `SELECT name(?1, ..., ?count)`, prepared once.
  sqlite3_stmt* statement_of(const std::string& name, int count) {
    auto [entry, added] = statements_.try_emplace({name, count}, nullptr);
    if (added) {
      std::string sql = "SELECT " + name + "(";
      for (int index = 1; index <= count; ++index) {
        sql += (index == 1 ? "?" : ", ?") + std::to_string(index);
      }
      sql += ")";
      if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &entry->second, nullptr) != SQLITE_OK) {
        statements_.erase(entry);
        return nullptr;
      }
    }
    return entry->second;
  }

  sqlite3* db_ = nullptr;
  std::map<std::pair<std::string, int>, sqlite3_stmt*> statements_;
};

// One checked function on one connection.
struct Checked {
  std::string name;
  std::uint64_t pair_cost_ps = 0;
  const FunctionBounds* bounds = nullptr;
};

// Whether a call on `first` and `second` takes no longer than the whole work may; a call that
// would is ended as past a limit.
bool within_time(sqlite3_context* context, const Checked& checked, sqlite3_value* first,
                 sqlite3_value* second) {
  const std::uint64_t pairs = saturating_times(bytes_of(first), bytes_of(second));
  const std::uint64_t cost_ns = saturating_times(pairs, checked.pair_cost_ps) / 1000;
  if (cost_ns <= static_cast<std::uint64_t>(
                     std::max<std::int64_t>(checked.bounds->processor_time.count(), 0))) {
    return true;
  }
  sqlite3_result_error_toobig(context);
  return false;
}

void call_built_in(sqlite3_context* context, int count, sqlite3_value** arguments) {
  const auto& checked = *static_cast<const Checked*>(sqlite3_user_data(context));
  BuiltIns::of_this_thread().call(context, checked.name, count, arguments,
                                  checked.bounds->value_length);
}

void call_pair_costed(sqlite3_context* context, int count, sqlite3_value** arguments) {
  const auto& checked = *static_cast<const Checked*>(sqlite3_user_data(context));
  if (within_time(context, checked, arguments[0], arguments[1])) {
    call_built_in(context, count, arguments);
  }
}

// LIKE and GLOB, which GDAL's own queries call for each entry of the schema, match with SQLite's
// own matcher (sqlite3_strlike, sqlite3_strglob), read as SQLite's functions read their values:
// SQLite as built here matches no blob, refuses a pattern past its limit and an ESCAPE of other
// than one character. An ESCAPE that is not one ASCII character, or is a wildcard itself, which
// the function reads otherwise than the matcher, is left to SQLite's function.
void call_matching(sqlite3_context* context, int count, sqlite3_value** arguments) {
  const auto& checked = *static_cast<const Checked*>(sqlite3_user_data(context));
  sqlite3_value* pattern = arguments[0];
  sqlite3_value* value = arguments[1];
  static const bool blobs_never_match = sqlite3_compileoption_used("LIKE_DOESNT_MATCH_BLOBS") != 0;
  if (blobs_never_match &&
      (sqlite3_value_type(pattern) == SQLITE_BLOB || sqlite3_value_type(value) == SQLITE_BLOB)) {
    sqlite3_result_int(context, 0);
    return;
  }
  if (sqlite3_value_bytes(pattern) >
      sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
    sqlite3_result_error(context, kPatternTooLong, -1);
    return;
  }
  unsigned int escape = 0;
  if (count == 3) {
    const unsigned char* written = sqlite3_value_text(arguments[2]);
    if (written == nullptr) return;
    if (written[0] == 0 || written[0] >= 0x80 || written[1] != 0 || written[0] == '%' ||
        written[0] == '_') {
      call_built_in(context, count, arguments);
      return;
    }
    escape = written[0];
  }
  if (!within_time(context, checked, pattern, value)) return;
  const auto* matched = reinterpret_cast<const char*>(sqlite3_value_text(pattern));
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (matched == nullptr || text == nullptr) return;
  const int compared = checked.name == "glob" ? sqlite3_strglob(matched, text)
                                              : sqlite3_strlike(matched, text, escape);
  sqlite3_result_int(context, compared == 0 ? 1 : 0);
}

// A %c repeated more often than the longest value is long makes a value longer than SQLite's
// limit, which SQLite's printf gives as NULL after repeating it that often.
void call_printf(sqlite3_context* context, int count, sqlite3_value** arguments) {
  const auto& checked = *static_cast<const Checked*>(sqlite3_user_data(context));
  if (count > 0) {
    if (const unsigned char* format = sqlite3_value_text(arguments[0]); format != nullptr) {
      const std::uint64_t repeat = longest_character_repeat(
          reinterpret_cast<const char*>(format), [count, arguments](std::size_t index) {
            return index + 1 < static_cast<std::size_t>(count)
                       ? sqlite3_value_int64(arguments[index + 1])
                       : 0;
          });
      if (repeat > checked.bounds->value_length) {
        sqlite3_result_error_toobig(context);
        return;
      }
    }
  }
  call_built_in(context, count, arguments);
}

void forget_checked(void* checked) {
  delete static_cast<Checked*>(checked);
}

void put(sqlite3* db, const std::string& name, int arguments, std::uint64_t pair_cost_ps,
         const FunctionBounds& bounds, void (*call)(sqlite3_context*, int, sqlite3_value**)) {
  sqlite3_create_function_v2(
      db, name.c_str(), arguments, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
      new Checked{name, pair_cost_ps, &bounds}, call, nullptr, nullptr, forget_checked);
}

// A width or precision SQLite's printf reads from an argument: the argument's low 32 bits as a
// signed number.
std::int32_t as_int(std::int64_t value) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

// A width or precision written in digits: added up in 32 bits, its top bit dropped.
std::int32_t digits_at(std::string_view format, std::size_t& at) {
  std::uint32_t number = 0;
  while (at < format.size() && format[at] >= '0' && format[at] <= '9') {
    number = number * 10 + static_cast<std::uint32_t>(format[at] - '0');
    ++at;
  }
  return static_cast<std::int32_t>(number & 0x7fffffffU);
}

// How many arguments SQLite's printf takes for a conversion of `type`; none when it stops
// formatting there, as it does at a conversion it does not know.
std::optional<std::size_t> arguments_of(char type) {
  static constexpr std::string_view kTakingOne = "dsgzqQwcouxXfeEGirp";
  static constexpr std::string_view kTakingNone = "n%";
  if (kTakingOne.find(type) != std::string_view::npos) return 1;
  if (kTakingNone.find(type) != std::string_view::npos) return 0;
  return std::nullopt;
}

}  // namespace

void bound_costly_functions(sqlite3* db, const FunctionBounds& bounds) {
  for (const PairCosted& costed : kPairCosted) {
    put(db, costed.name, costed.arguments, costed.pair_cost_ps, bounds,
        costed.made == Made::ByMatcher ? call_matching : call_pair_costed);
  }
  for (const char* name : kPrintfNames) put(db, name, -1, 0, bounds, call_printf);
}

std::uint64_t longest_character_repeat(
    std::string_view format, const std::function<std::int64_t(std::size_t index)>& integer) {
  std::uint64_t longest = 0;
  std::size_t argument = 0;
  std::size_t at = 0;
  while ((at = format.find('%', at)) != std::string_view::npos) {
    ++at;
    std::int32_t precision = -1;
    bool done = false;
    // Flags, a width and a precision, in the order SQLite's printf reads them, then the type.
    while (!done && at < format.size()) {
      const char c = format[at];
      if (std::string_view("-+ #!0,").find(c) != std::string_view::npos) {
        ++at;
      } else if (c >= '1' && c <= '9') {
        digits_at(format, at);
        done = at >= format.size() || (format[at] != '.' && format[at] != 'l');
      } else if (c == '*') {
        ++argument;
        ++at;
        done = at >= format.size() || (format[at] != '.' && format[at] != 'l');
      } else if (c == '.') {
        ++at;
        if (at < format.size() && format[at] == '*') {
          precision = as_int(integer(argument++));
          if (precision < 0) precision = precision >= -2147483647 ? -precision : -1;
          ++at;
        } else {
          precision = digits_at(format, at);
        }
        done = at >= format.size() || format[at] != 'l';
      } else if (c == 'l') {
        ++at;
        if (at < format.size() && format[at] == 'l') ++at;
        done = true;
      } else {
        done = true;
      }
    }
    if (at >= format.size()) break;
    const char type = format[at++];
    const std::optional<std::size_t> taken = arguments_of(type);
    if (!taken) break;
    if (type == 'c') longest = std::max<std::uint64_t>(longest, std::max(precision, 1));
    argument += *taken;
  }
  return longest;
}

}  // namespace kel_parsers::confinement
