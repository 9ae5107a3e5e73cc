// Terminal symbols of the GOCAD ASCII grammar and the outcomes of a parse step.
//
// The grammar reads a buffer that the readers fill from the file in chunks, so every step tells
// text that ends too early (incomplete: append more and retry from the same place) apart from
// text that is wrong (failed: try the next alternative; fatal: stop every enclosing choice).
// Texts stay views of the buffer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <utility>

namespace kel_parsers::gocad {

// Failure kinds; their names appear in messages.
enum class FailureKind : std::uint8_t {
  Tag,
  MapRes,
  IsNot,
  IsA,
  HexDigit,
  Space,
  MultiSpace,
  Char,
  CrLf,
  Digit,
  Float,
  Many0,
  Many1,
  ManyMN,
  SeparatedList,
  Fail,
};

std::string_view failure_kind_name(FailureKind kind);

enum class StopKind : std::uint8_t { incomplete, failed, fatal };

// Why a step did not complete. `input` runs from the failure position to the end of the text the
// step was given; `needed` is the byte count an incomplete step still wants, when it can tell.
struct ParseStop {
  StopKind kind = StopKind::failed;
  FailureKind failure = FailureKind::Fail;
  std::string_view input;
  std::optional<std::size_t> needed;

  static ParseStop incomplete(std::optional<std::size_t> needed = std::nullopt) {
    return {StopKind::incomplete, FailureKind::Fail, {}, needed};
  }
  static ParseStop failed(std::string_view at, FailureKind kind) {
    return {StopKind::failed, kind, at, std::nullopt};
  }
  static ParseStop fatal(std::string_view at, FailureKind kind) {
    return {StopKind::fatal, kind, at, std::nullopt};
  }
  bool is_incomplete() const { return kind == StopKind::incomplete; }
  bool is_failed() const { return kind == StopKind::failed; }
  bool is_fatal() const { return kind == StopKind::fatal; }
};

// A completed step: the input after what it consumed, and its value.
template <typename T>
struct Parsed {
  std::string_view rest;
  T value;
};

template <typename T>
using ParseResult = std::expected<Parsed<T>, ParseStop>;

// ---- Terminals. Unless a comment says otherwise a step is incomplete when the input ends
// before it can decide.

// The keyword at the start of the input, byte for byte.
ParseResult<std::string_view> tag(std::string_view in, std::string_view keyword);
// Optional blanks (space or tab).
ParseResult<std::string_view> blanks0(std::string_view in);
// One or more blanks; kind Space when there is none.
ParseResult<std::string_view> blanks1(std::string_view in);
// One or more of space, tab, CR, LF; kind MultiSpace when there is none. Done with what it has
// when the input ends after at least one.
ParseResult<std::string_view> whitespace1(std::string_view in);
// LF or CR LF; kind CrLf otherwise.
ParseResult<std::string_view> line_end(std::string_view in);
// Every byte up to the first CR or LF; a CR not followed by LF fails with kind Tag.
ParseResult<std::string_view> rest_of_line(std::string_view in);
// The longest run of characters that are neither control characters, Unicode whitespace, "{"
// nor "}". Never incomplete. Invalid UTF-8 inside the run fails with kind IsNot, and so does an
// empty run when `allow_empty` is false.
ParseResult<std::string_view> word(std::string_view in, bool allow_empty);
// Keys of a property-map block: the longest run of characters other than control characters,
// ":", ";", "{" and "}"; blanks belong to it. May be empty; never incomplete.
ParseResult<std::string_view> key_word(std::string_view in);
// Bytes between two double quotes, no escapes; kind Tag without an opening quote.
ParseResult<std::string_view> quoted(std::string_view in);
// A quoted text when the input starts with a double quote, else a word.
ParseResult<std::string_view> name(std::string_view in, bool allow_empty);
// One or more blanks, then a signed 64-bit decimal integer; kind MapRes when the run of digits
// and signs does not convert.
ParseResult<std::int64_t> integer(std::string_view in);
// A float: incomplete when the number runs to the end of the input.
ParseResult<double> streaming_float(std::string_view in);
// A float that simply ends at the end of the input.
ParseResult<double> complete_float(std::string_view in);

// A signed 64-bit decimal number that is the whole text: optional "+" or "-", then digits.
std::optional<std::int64_t> parse_optional_integer(std::string_view bytes);

// The line at a failure position and the line after it, for messages; none when either lacks
// its line end (LF or CR LF) in the input: a lone CR is no line end.
struct FailureLines {
  std::string_view line;
  std::string_view next;
};
std::optional<FailureLines> failure_lines(std::string_view input);

}  // namespace kel_parsers::gocad
