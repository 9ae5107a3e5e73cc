// The grammar of the Isatis "#" header, byte for byte.
//
// Every recogniser works like a streaming parser: running into the end of the text before it can
// decide is fatal for the whole parse (the caller appends an end mark so that a well-formed
// header never does), while a plain mismatch only makes the current alternative fail and leaves
// the text where it was.
#include <fast_float/fast_float.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include "../trace.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/isatis/header_reader.hpp"
#include "kel_parsers/lib/ascii_case.hpp"
#include "kel_parsers/lib/ascii_digit.hpp"
#include "kel_parsers/lib/int_tokens.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::isatis {
namespace {

// Parses the "#" header by recursive descent with ordered alternatives. The recognisers take the
// remaining text by reference and move its front past what they read. parse_header_items calls
// item repeatedly, item tries the four kinds of block in order, and a block reads its fixed start
// and then lets parts repeat one part function to fill a record. A no_match lets the next
// alternative start from the same place, while a fatal goes straight up through first_of, parts
// and item and discards the whole parse.
enum class Fail : std::uint8_t { no_match, fatal };

template <typename T>
using Parsed = std::expected<T, Fail>;
using Step = Parsed<void>;

// Untyped errors, which convert to whichever Parsed<T> a recogniser returns.
const auto no_match = std::unexpected(Fail::no_match);
const auto fatal = std::unexpected(Fail::fatal);

// Neither space, comma, semicolon nor quote is a word byte, so an unquoted value ends by itself
// before the next separator.
constexpr std::string_view word_bytes =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.";
constexpr std::string_view symbol_bytes = ",-_.*#;:";

bool is_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_word_byte(char c) {
  return word_bytes.find(c) != std::string_view::npos;
}
bool is_file_name_byte(char c) {
  return c == ' ' || is_word_byte(c);
}
bool is_symbol_byte(char c) {
  return symbol_bytes.find(c) != std::string_view::npos;
}

// Restores the text when the parse `run` does not succeed.
template <typename Run>
auto attempt(std::string_view& in, Run run) -> decltype(run()) {
  // The lambdas passed as `run` work on this same view by reference, so putting it back undoes
  // everything they took, however many steps in.
  const std::string_view start = in;
  auto result = run();
  if (!result) in = start;
  return result;
}

// The longest run of bytes that `accepted` allows; reaching the end of the text is fatal.
template <typename Accept>
Parsed<std::string_view> take_while(std::string_view& in, std::size_t at_least, Accept accepted) {
  std::size_t n = 0;
  while (n < in.size() && accepted(in[n])) ++n;
  // Tested before the minimum length, because at the end of the text more accepted bytes might
  // have followed. For whitespace, "  x" gives two bytes, but "  " is fatal, and so is an empty
  // text even when at_least is 0.
  if (n == in.size()) return fatal;
  if (n < at_least) return no_match;
  const std::string_view taken = in.substr(0, n);
  in.remove_prefix(n);
  return taken;
}

Step whitespace0(std::string_view& in) {
  auto taken = take_while(in, 0, is_whitespace);
  if (!taken) return std::unexpected(taken.error());
  return {};
}

Step whitespace1(std::string_view& in) {
  auto taken = take_while(in, 1, is_whitespace);
  if (!taken) return std::unexpected(taken.error());
  return {};
}

// Compares only as many bytes as are left. Against "structure=grid" the remaining text "str"
// agrees so far and is fatal, while "sto" is a plain no_match. Letter case counts.
Step tag(std::string_view& in, std::string_view expected) {
  const std::size_t n = std::min(in.size(), expected.size());
  if (in.substr(0, n) != expected.substr(0, n)) return no_match;
  if (n < expected.size()) return fatal;
  in.remove_prefix(n);
  return {};
}

Parsed<char> one_of(std::string_view& in, std::string_view allowed) {
  if (in.empty()) return fatal;
  if (allowed.find(in.front()) == std::string_view::npos) return no_match;
  const char c = in.front();
  in.remove_prefix(1);
  return c;
}

Parsed<Axis> axis_letter(std::string_view& in) {
  auto letter = one_of(in, "xXyYzZ");
  if (!letter) return std::unexpected(letter.error());
  switch (*letter) {
    case 'x':
    case 'X':
      return Axis::X;
    case 'y':
    case 'Y':
      return Axis::Y;
    // one_of lets only the six letters through, so what remains is z or Z.
    default:
      return Axis::Z;
  }
}

Parsed<std::string_view> word(std::string_view& in) {
  return take_while(in, 1, is_word_byte);
}

// A double quote, any bytes up to the next double quote (line breaks included), that quote.
Parsed<std::string_view> quoted_text(std::string_view& in) {
  return attempt(in, [&]() -> Parsed<std::string_view> {
    if (auto open = tag(in, "\""); !open) return std::unexpected(open.error());
    const std::size_t close = in.find('"');
    // Once a quote is open, a missing partner ends the whole parse and not just this alternative.
    if (close == std::string_view::npos) return fatal;
    const std::string_view text = in.substr(0, close);
    in.remove_prefix(close + 1);
    return text;
  });
}

// A success holds at least one symbol, which symbol_entry needs to take the first one untested. A
// byte outside symbol_bytes between the quotes makes it a no_match.
Parsed<std::string_view> symbol_list(std::string_view& in) {
  return attempt(in, [&]() -> Parsed<std::string_view> {
    if (auto open = tag(in, "\""); !open) return std::unexpected(open.error());
    auto symbols = take_while(in, 1, is_symbol_byte);
    if (!symbols) return symbols;
    if (auto close = tag(in, "\""); !close) return std::unexpected(close.error());
    return symbols;
  });
}

Parsed<std::int64_t> integer(std::string_view& in) {
  auto token = parse_signed_int(in);
  // A token cut off by the end of the text is undecided and so fatal; any other failure lets
  // another alternative try. The text moves only on success.
  if (!token) return token.error().kind == TokenStopKind::incomplete ? fatal : no_match;
  in = token->rest;
  return token->value;
}

// Digits from the front; reaching the end of the text is fatal.
Parsed<std::size_t> digit_run(std::string_view in, std::size_t from) {
  // Works on its own copy of the view and only counts. Success also means that a byte stands after
  // the digits, which is why number may look at in[n] without a bounds test.
  std::size_t n = from;
  while (n < in.size() && is_ascii_digit(in[n])) ++n;
  if (n == in.size()) return fatal;
  return n - from;
}

// A decimal number, or nan / inf in any letter case; an exponent letter without digits after it
// is fatal.
Parsed<double> number(std::string_view& in) {
  std::size_t n = 0;
  if (in.empty()) return fatal;
  const bool negative = in[0] == '-';
  if (in[0] == '+' || in[0] == '-') ++n;
  const std::string_view after_sign = in.substr(n);
  if (starts_with_ascii_no_case(after_sign, "nan")) {
    in.remove_prefix(n + 3);
    return std::numeric_limits<double>::quiet_NaN();
  }
  // Takes just three letters: after "infinity" the rest, "inity", stays in the text for whatever
  // reads next.
  if (starts_with_ascii_no_case(after_sign, "inf")) {
    in.remove_prefix(n + 3);
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  // From here n is the length taken so far, sign included. For "-12.5e2" followed by a comma it
  // goes from 1 to 3 after the whole digits, 5 after the fraction and 7 after the exponent, and
  // the value is -1250.
  auto whole = digit_run(in, n);
  if (!whole) return std::unexpected(whole.error());
  n += *whole;
  if (in[n] == '.') {
    ++n;
    auto fraction = digit_run(in, n);
    if (!fraction) return std::unexpected(fraction.error());
    // Digits may be absent on one side of the point but not on both: "5." and ".5" are numbers,
    // "." is none.
    if (*whole == 0 && *fraction == 0) return no_match;
    n += *fraction;
  } else if (*whole == 0) {
    return no_match;
  }
  if (in[n] == 'e' || in[n] == 'E') {
    ++n;
    if (n == in.size()) return fatal;
    if (in[n] == '+' || in[n] == '-') ++n;
    auto exponent = digit_run(in, n);
    if (!exponent) return std::unexpected(exponent.error());
    if (*exponent == 0) return fatal;
    n += *exponent;
  }
  std::string_view text = in.substr(0, n);
  // fast_float accepts a leading '-' but by default no '+'.
  if (text.front() == '+') text.remove_prefix(1);
  double value = 0.0;
  fast_float::from_chars(text.data(), text.data() + text.size(), value);
  in.remove_prefix(n);
  return value;
}

// Comma: optional whitespace, ",", optional whitespace.
Step comma(std::string_view& in) {
  return attempt(in, [&]() -> Step {
    if (auto s = whitespace0(in); !s) return s;
    if (auto s = tag(in, ","); !s) return s;
    return whitespace0(in);
  });
}

// ";" at the end of a line carries the block on to the next "#" line.
Step line_continuation(std::string_view& in) {
  return attempt(in, [&]() -> Step {
    if (auto s = whitespace0(in); !s) return s;
    if (auto s = tag(in, ";"); !s) return s;
    if (auto s = whitespace1(in); !s) return s;
    if (auto s = tag(in, "#"); !s) return s;
    return whitespace0(in);
  });
}

// A failed comma has put the text back, so line_continuation starts at the same place. In "nx=10
// ;" followed by a line "# ny=5", the comma fails at ";" and the continuation takes everything up
// to "ny". A ";" needs whitespace between it and the "#".
Step part_separator(std::string_view& in) {
  auto s = comma(in);
  if (s || s.error() == Fail::fatal) return s;
  return line_continuation(in);
}

// Optional whitespace, "#", optional whitespace: a "#" that continues a file block.
Step hash_separator(std::string_view& in) {
  return attempt(in, [&]() -> Step {
    if (auto s = whitespace0(in); !s) return s;
    if (auto s = tag(in, "#"); !s) return s;
    return whitespace0(in);
  });
}

// Tries the alternatives in order; the first that does not fail with no_match decides.
template <typename T, typename... Alternatives>
Parsed<T> first_of(std::string_view& in, Alternatives... alternatives) {
  // The fold below goes on only while the latest alternative gave no_match; a success or a fatal
  // makes its operand false and skips the rest. The value set here is overwritten by the first
  // alternative.
  Parsed<T> result = no_match;
  (void)((result = attempt(in, alternatives), !result && result.error() == Fail::no_match) && ...);
  return result;
}

// Folds a text value into a record field; text that is not UTF-8 cannot become a string.
Step set_text(std::optional<std::string>& field, std::string_view text) {
  if (!is_valid_utf8(text)) {
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, trace_target,
                               "header text is not valid UTF-8: {}", utf8_lossy(text));
    // Fatal, so one text that is not UTF-8 refuses the whole header and not just its key.
    return fatal;
  }
  field = std::string(text);
  return {};
}

// --- Grid block -------------------------------------------------------------------------------

std::optional<double>& axis_field(std::optional<double>& x, std::optional<double>& y,
                                  std::optional<double>& z, Axis axis) {
  return axis == Axis::X ? x : axis == Axis::Y ? y : z;
}

// The unit may be bare or quoted, as in x_unit=m or x_unit="m". A quote is no word byte, so word
// gives no_match there without moving the text and quoted_text gets its turn.
Step grid_unit(std::string_view& in, GridDefinition& grid) {
  auto axis = axis_letter(in);
  if (!axis) return std::unexpected(axis.error());
  if (auto s = tag(in, "_unit="); !s) return s;
  auto value = word(in);
  if (!value && value.error() == Fail::no_match) value = quoted_text(in);
  if (!value) return std::unexpected(value.error());
  auto& unit = *axis == Axis::X ? grid.x_unit : *axis == Axis::Y ? grid.y_unit : grid.z_unit;
  return set_text(unit, *value);
}

Parsed<SortingDimension> sorting_dimension(std::string_view& in) {
  return attempt(in, [&]() -> Parsed<SortingDimension> {
    if (auto s = whitespace0(in); !s) return std::unexpected(s.error());
    auto sign = one_of(in, "+-");
    if (!sign) return std::unexpected(sign.error());
    auto axis = axis_letter(in);
    if (!axis) return std::unexpected(axis.error());
    return SortingDimension{*sign, *axis};
  });
}

Step grid_sorting(std::string_view& in, GridDefinition& grid) {
  if (auto s = tag(in, "sorting="); !s) return s;
  std::vector<SortingDimension> dimensions;
  for (;;) {
    auto dimension = sorting_dimension(in);
    if (!dimension) {
      // A failure after at least one dimension just ends the list. sorting_dimension has then
      // given back the whitespace it skipped, so the separator of the next key is still in place.
      if (dimension.error() == Fail::fatal || dimensions.empty()) {
        return std::unexpected(dimension.error());
      }
      break;
    }
    dimensions.push_back(*dimension);
  }
  // Appends, so a second sorting key in the same block adds to the first instead of replacing it.
  grid.sorting.insert(grid.sorting.end(), dimensions.begin(), dimensions.end());
  return {};
}

// "=", optional whitespace and a number, into `field`.
Step number_value(std::string_view& in, std::optional<double>& field) {
  // Whitespace is allowed after the "=" but not before it: "dx= 5" reads, "dx =5" does not.
  if (auto s = tag(in, "="); !s) return s;
  if (auto s = whitespace0(in); !s) return s;
  auto value = number(in);
  if (!value) return std::unexpected(value.error());
  field = *value;
  return {};
}

Step grid_origin(std::string_view& in, GridDefinition& grid) {
  auto axis = axis_letter(in);
  if (!axis) return std::unexpected(axis.error());
  // The digit zero, as in "x0=". Unit keys start with the same axis letter, and this second byte
  // tells the two apart.
  if (auto s = tag(in, "0"); !s) return s;
  return number_value(in, axis_field(grid.x0, grid.y0, grid.z0, *axis));
}

Step grid_step(std::string_view& in, GridDefinition& grid) {
  if (auto s = tag(in, "d"); !s) return s;
  auto axis = axis_letter(in);
  if (!axis) return std::unexpected(axis.error());
  return number_value(in, axis_field(grid.dx, grid.dy, grid.dz, *axis));
}

Step grid_count(std::string_view& in, GridDefinition& grid) {
  if (auto s = tag(in, "n"); !s) return s;
  auto axis = axis_letter(in);
  if (!axis) return std::unexpected(axis.error());
  if (auto s = tag(in, "="); !s) return s;
  if (auto s = whitespace0(in); !s) return s;
  auto value = integer(in);
  if (!value) return std::unexpected(value.error());
  (*axis == Axis::X ? grid.nx : *axis == Axis::Y ? grid.ny : grid.nz) = *value;
  return {};
}

Step grid_rotation(std::string_view& in, GridDefinition& grid) {
  constexpr std::array<std::string_view, 3> names = {"theta", "phi", "psi"};
  for (const std::string_view name : names) {
    // tag moves the text only on a full match, so a failed "phi" leaves it untouched for "psi".
    auto s = tag(in, name);
    if (!s && s.error() == Fail::fatal) return s;
    if (!s) continue;
    auto& field = name == "theta" ? grid.theta : name == "phi" ? grid.phi : grid.psi;
    return number_value(in, field);
  }
  return no_match;
}

// A separator and one grid key with its value. The record is changed only on success.
Step grid_part(std::string_view& in, GridDefinition& grid) {
  return attempt(in, [&]() -> Step {
    // The first key needs a separator as well: "structure=grid" must be followed by a comma or a
    // continued line before "nx=" can be read.
    if (auto s = part_separator(in); !s) return s;
    GridDefinition updated = grid;
    auto s = first_of<void>(
        in, [&] { return grid_unit(in, updated); }, [&] { return grid_sorting(in, updated); },
        [&] { return grid_origin(in, updated); }, [&] { return grid_step(in, updated); },
        [&] { return grid_count(in, updated); }, [&] { return grid_rotation(in, updated); });
    if (s) grid = std::move(updated);
    return s;
  });
}

// Parts after the first that cannot be read end the block without failing it.
template <typename Record, typename Part>
Step parts(std::string_view& in, Record& record, Part part) {
  // The first part is required; without one the block fails and item goes on to its next
  // alternative. `part` must restore the text when it fails, because ending the block leaves that
  // text to the block that follows.
  if (auto s = part(in, record); !s) return s;
  for (;;) {
    auto s = part(in, record);
    if (!s) return s.error() == Fail::fatal ? s : Step{};
  }
}

Parsed<IsatisHeaderItem> grid_block(std::string_view& in) {
  if (auto s = tag(in, "#"); !s) return std::unexpected(s.error());
  if (auto s = whitespace0(in); !s) return std::unexpected(s.error());
  if (auto s = tag(in, "structure=grid"); !s) return std::unexpected(s.error());
  GridDefinition grid;
  if (auto s = parts(in, grid, grid_part); !s) return std::unexpected(s.error());
  // Takes the line break after the block, so that the "#" of the next one stands at the front of
  // the text.
  if (auto s = whitespace0(in); !s) return std::unexpected(s.error());
  return grid;
}

// --- File block -------------------------------------------------------------------------------

Step saving_location(std::string_view& in, FileDefinition& file) {
  constexpr std::string_view file_key = "  File:";
  if (auto s = tag(in, "FILE SAVING:"); !s) return s;
  if (auto s = whitespace1(in); !s) return s;
  if (auto s = tag(in, "Directory:"); !s) return s;
  if (auto s = whitespace0(in); !s) return s;
  // The two spaces belong to the key, so a directory may hold single spaces: "Directory: /data/run
  // 1  File: grid.csv" gives "/data/run 1" and "grid.csv". The directory is cut at the first such
  // key in the remaining text, and if there is none the parse is fatal.
  const std::size_t end = in.find(file_key);
  if (end == std::string_view::npos) return fatal;
  const std::string_view directory = in.substr(0, end);
  in.remove_prefix(end + file_key.size());
  if (auto s = whitespace0(in); !s) return s;
  // Space is a name byte, so the name runs on to the line break or another byte outside the set,
  // and spaces at its end are kept.
  auto name = take_while(in, 1, is_file_name_byte);
  if (!name) return std::unexpected(name.error());
  if (auto s = whitespace0(in); !s) return s;
  if (auto s = set_text(file.directory, directory); !s) return s;
  return set_text(file.file, *name);
}

Step csv_file_flag(std::string_view& in, FileDefinition& file) {
  if (auto s = tag(in, "csv_file="); !s) return s;
  auto flag = one_of(in, "YN");
  if (!flag) return std::unexpected(flag.error());
  if (*flag == 'N') file.csv_file = false;
  return whitespace0(in);
}

Step symbol_entry(std::string_view& in, std::string_view key, std::optional<char>& field) {
  if (auto s = tag(in, key); !s) return s;
  auto symbols = symbol_list(in);
  if (!symbols) return std::unexpected(symbols.error());
  // Only the first symbol of the list counts: csv_separator=",;" gives ','.
  field = symbols->front();
  return whitespace0(in);
}

Step nskip_entry(std::string_view& in, FileDefinition& file) {
  if (auto s = tag(in, "nskip="); !s) return s;
  if (auto s = whitespace0(in); !s) return s;
  auto value = integer(in);
  if (!value) return std::unexpected(value.error());
  file.nskip = *value;
  return whitespace0(in);
}

Step file_entry(std::string_view& in, FileDefinition& file) {
  // Takes separators and "#" marks on trial. When no file key follows them, as in "# field=1",
  // attempt gives them all back and the next block finds its own "#".
  return attempt(in, [&]() -> Step {
    auto s = first_of<void>(
        in, [&] { return comma(in); }, [&] { return line_continuation(in); },
        [&] { return hash_separator(in); });
    // A no_match is passed over on purpose: the first entry follows the block's "#" directly and
    // has no separator.
    if (!s && s.error() == Fail::fatal) return s;
    // Swallows further "#" marks, empty "#" lines included, so that keys spread over several lines
    // end up in one record. Each round takes at least one "#", so the loop ends.
    for (;;) {
      auto more = hash_separator(in);
      if (!more) {
        if (more.error() == Fail::fatal) return more;
        break;
      }
    }
    // Entries fill a copy, since saving_location sets the directory before the file name's text
    // has been checked.
    FileDefinition updated = file;
    s = first_of<void>(
        in, [&] { return saving_location(in, updated); },
        [&] { return csv_file_flag(in, updated); },
        [&] { return symbol_entry(in, "csv_separator=", updated.csv_separator); },
        [&] { return symbol_entry(in, "csv_decimal_symbol=", updated.csv_decimal_symbol); },
        [&] { return nskip_entry(in, updated); });
    if (s) file = std::move(updated);
    return s;
  });
}

// Has no keyword of its own: what makes it a file block is at least one file key after the "#".
// Any other "#" line fails here and is left to the alternatives that follow.
Parsed<IsatisHeaderItem> file_block(std::string_view& in) {
  if (auto s = tag(in, "#"); !s) return std::unexpected(s.error());
  if (auto s = whitespace0(in); !s) return std::unexpected(s.error());
  FileDefinition file;
  if (auto s = parts(in, file, file_entry); !s) return std::unexpected(s.error());
  if (auto s = whitespace0(in); !s) return std::unexpected(s.error());
  return file;
}

// --- Field block ------------------------------------------------------------------------------

// The words of "type=" and "f_type=" are told apart by the word itself, whichever key holds it.
void set_type_word(FieldDefinition& field, std::string_view value) {
  // The words are matched in exact letter case, and an unknown one changes nothing and is no
  // error.
  if (value == "numeric") field.type = FieldType::Numeric;
  if (value == "alpha") field.type = FieldType::Alpha;
  if (value == "Integer") field.f_type = FieldFormat::Integer;
  if (value == "Decimal") field.f_type = FieldFormat::Decimal;
  if (value == "Exponent") field.f_type = FieldFormat::Exponent;
  if (value == "Free") field.f_type = FieldFormat::Free;
}

// Key, then the value between optional whitespace.
template <typename Value>
Step field_value(std::string_view& in, std::string_view key, Value value) {
  if (auto s = tag(in, key); !s) return s;
  if (auto s = whitespace0(in); !s) return s;
  if (auto s = value(); !s) return s;
  return whitespace0(in);
}

Step field_part(std::string_view& in, FieldDefinition& field) {
  return attempt(in, [&]() -> Step {
    if (auto s = part_separator(in); !s) return s;
    // The value readers write into this copy before the whitespace after the value is read, which
    // can still fail.
    FieldDefinition updated = field;
    const auto type_word = [&]() -> Step {
      auto value = word(in);
      if (!value) return std::unexpected(value.error());
      set_type_word(updated, *value);
      return {};
    };
    // Makes the reader for one text key. The target is a member of `updated`, so nothing reaches
    // `field` until the whole part has been read.
    const auto text_into = [&](std::optional<std::string>& target) {
      return [&]() -> Step {
        auto value = quoted_text(in);
        if (!value) return std::unexpected(value.error());
        return set_text(target, *value);
      };
    };
    const auto integer_into = [&](std::optional<std::int64_t>& target) {
      return [&]() -> Step {
        auto value = integer(in);
        if (!value) return std::unexpected(value.error());
        target = *value;
        return {};
      };
    };
    // Each key is matched with its "=" from the front of the text, so none can be taken for the
    // beginning of another and their order does not change the result.
    auto s = first_of<void>(
        in, [&] { return field_value(in, "type=", type_word); },
        [&] { return field_value(in, "f_type=", type_word); },
        [&] { return field_value(in, "name=", text_into(updated.name)); },
        [&] { return field_value(in, "bitlength=", integer_into(updated.bitlength)); },
        [&] { return field_value(in, "f_length=", integer_into(updated.f_length)); },
        [&] { return field_value(in, "f_digits=", integer_into(updated.f_digits)); },
        [&] { return field_value(in, "unit=", text_into(updated.unit)); },
        [&] { return field_value(in, "ffff=", text_into(updated.ffff)); },
        [&] { return field_value(in, "description=", text_into(updated.description)); });
    if (s) field = std::move(updated);
    return s;
  });
}

// The id comes first and at least one further key is required. For # field=3, type=numeric,
// name="Au" the record gets id 3, the type Numeric and the name Au.
Parsed<IsatisHeaderItem> field_block(std::string_view& in) {
  if (auto s = tag(in, "#"); !s) return std::unexpected(s.error());
  if (auto s = whitespace0(in); !s) return std::unexpected(s.error());
  if (auto s = tag(in, "field="); !s) return std::unexpected(s.error());
  FieldDefinition field;
  auto id = integer(in);
  if (!id) return std::unexpected(id.error());
  field.id = *id;
  if (auto s = parts(in, field, field_part); !s) return std::unexpected(s.error());
  if (auto s = whitespace0(in); !s) return std::unexpected(s.error());
  return field;
}

// Takes just the "#" and the whitespace after it, not the words of the line. This lets empty "#"
// lines pass between blocks.
Parsed<IsatisHeaderItem> comment(std::string_view& in) {
  if (auto s = tag(in, "#"); !s) return std::unexpected(s.error());
  if (auto s = whitespace0(in); !s) return std::unexpected(s.error());
  return Comment{};
}

// The comment has to stay last: it accepts any "#" and would otherwise take the start of every
// block.
Parsed<IsatisHeaderItem> item(std::string_view& in) {
  return first_of<IsatisHeaderItem>(
      in, [&] { return grid_block(in); }, [&] { return file_block(in); },
      [&] { return field_block(in); }, [&] { return comment(in); });
}

}  // namespace

// Collects items until one does not match and hands back the text from there as the rest. It gives
// nothing when not even one item matches, and also when an item is fatal, which discards the items
// already read.
std::optional<ParsedHeaderItems> parse_header_items(std::string_view text) {
  ParsedHeaderItems parsed;
  for (;;) {
    auto next = item(text);
    if (!next) {
      if (next.error() == Fail::fatal || parsed.items.empty()) return std::nullopt;
      break;
    }
    parsed.items.push_back(std::move(*next));
  }
  // This fails only if nothing but whitespace is left, so some other byte has to follow the last
  // item for the parse to succeed.
  if (!whitespace0(text)) return std::nullopt;
  parsed.rest = text;
  return parsed;
}

}  // namespace kel_parsers::isatis
