// Terminal symbols of the GOCAD grammar.
#include "kel_parsers/gocad/lexer.hpp"

#include <array>

#include "kel_parsers/lib/float_tokens.hpp"
#include "kel_parsers/lib/int_tokens.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gocad {
namespace {

// Recognises the small symbols GOCAD records are built from: keywords, blanks, line ends, words,
// quoted names and numbers. A parser takes the unread text and returns a value with the text after
// it, or a ParseStop telling the caller whether more input is needed, another alternative may be
// tried, or parsing must end. No state is kept between calls, so after an incomplete stop the
// caller starts again on a longer text. Number parsing goes through shared scanners, whose own
// stops are translated into ParseStop here.
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Works on decoded code points, not bytes: U+0085 arrives as the two bytes C2 85 and only matches
// after decoding.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Shared by both float parsers, which differ only in what they tell the scanner about the end of
// the text.
ParseResult<double> float_step(std::string_view in, InputEnd end) {
  auto scanned = scan_float64(in, end);
  if (scanned) return Parsed<double>{scanned->rest, scanned->value};
  switch (scanned.error().kind) {
    case FloatStopKind::incomplete:
      return std::unexpected(ParseStop::incomplete());
    case FloatStopKind::exponent_without_digits:
      // A number gone wrong, not some other token: no alternative may try the text again.
      return std::unexpected(
          ParseStop::fatal(in.substr(scanned.error().offset), FailureKind::Digit));
    // Leaves the switch for the ordinary failure below, so an alternative may still read the text
    // as something else.
    case FloatStopKind::no_number:
      break;
  }
  return std::unexpected(ParseStop::failed(in, FailureKind::Float));
}

}  // namespace

std::string_view failure_kind_name(FailureKind kind) {
  // Indexed by the numeric value of the kind, so the order here must follow the enumerators of
  // FailureKind, and a new kind needs an entry.
  static constexpr std::array<std::string_view, 16> names = {
      "Tag",  "MapRes", "IsNot", "IsA",   "HexDigit", "Space",  "MultiSpace",    "Char",
      "CrLf", "Digit",  "Float", "Many0", "Many1",    "ManyMN", "SeparatedList", "Fail"};
  return names[static_cast<std::size_t>(kind)];
}

ParseResult<std::string_view> tag(std::string_view in, std::string_view keyword) {
  // Only the overlap is compared first, so a mismatch fails at once even on short input. Against
  // "VRTX", "VX" fails while "VR" asks for 2 more bytes.
  const std::size_t n = std::min(in.size(), keyword.size());
  if (in.substr(0, n) != keyword.substr(0, n)) {
    return std::unexpected(ParseStop::failed(in, FailureKind::Tag));
  }
  if (n < keyword.size()) return std::unexpected(ParseStop::incomplete(keyword.size() - n));
  return Parsed<std::string_view>{in.substr(n), in.substr(0, n)};
}

ParseResult<std::string_view> blanks0(std::string_view in) {
  std::size_t i = 0;
  while (i < in.size() && is_blank(in[i])) ++i;
  // Blanks that reach the end may go on in the next read, so success guarantees a non-blank
  // character in the rest. Empty input is incomplete too.
  if (i == in.size()) return std::unexpected(ParseStop::incomplete(1));
  return Parsed<std::string_view>{in.substr(i), in.substr(0, i)};
}

ParseResult<std::string_view> blanks1(std::string_view in) {
  auto result = blanks0(in);
  if (result && result->value.empty()) {
    return std::unexpected(ParseStop::failed(in, FailureKind::Space));
  }
  return result;
}

// Unlike blanks0, accepts a run that reaches the end of the text; only empty input is incomplete.
ParseResult<std::string_view> whitespace1(std::string_view in) {
  std::size_t i = 0;
  while (i < in.size() && is_space(in[i])) ++i;
  if (i == 0) {
    if (in.empty()) return std::unexpected(ParseStop::incomplete(1));
    return std::unexpected(ParseStop::failed(in, FailureKind::MultiSpace));
  }
  return Parsed<std::string_view>{in.substr(i), in.substr(0, i)};
}

ParseResult<std::string_view> line_end(std::string_view in) {
  if (in.empty()) return std::unexpected(ParseStop::incomplete(1));
  if (in[0] == '\n') return Parsed<std::string_view>{in.substr(1), in.substr(0, 1)};
  if (in[0] == '\r') {
    // A lone '\r' at the end may be the first half of "\r\n" split between two reads.
    if (in.size() == 1) return std::unexpected(ParseStop::incomplete(1));
    if (in[1] == '\n') return Parsed<std::string_view>{in.substr(2), in.substr(0, 2)};
  }
  return std::unexpected(ParseStop::failed(in, FailureKind::CrLf));
}

// The line end is required but not consumed: "abc\r\nx" gives "abc" and leaves "\r\nx", so the
// caller still has to read it with line_end.
ParseResult<std::string_view> rest_of_line(std::string_view in) {
  const std::size_t end = in.find_first_of("\r\n");
  if (end == std::string_view::npos) return std::unexpected(ParseStop::incomplete());
  if (in[end] == '\r') {
    if (end + 1 == in.size()) return std::unexpected(ParseStop::incomplete());
    // A '\r' without '\n' is neither text nor a line end; the failure points at it rather than at
    // the line start.
    if (in[end + 1] != '\n')
      return std::unexpected(ParseStop::failed(in.substr(end), FailureKind::Tag));
  }
  return Parsed<std::string_view>{in.substr(end), in.substr(0, end)};
}

// The end of the text also ends a word, with success, so a word cut by a read boundary comes back
// short instead of incomplete.
ParseResult<std::string_view> word(std::string_view in, bool allow_empty) {
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      // The comparison with 0x20 covers the space, tabs, line ends and the other ASCII controls in
      // one test.
      if (c <= 0x20 || c == 0x7F || c == '{' || c == '}') break;
      ++i;
      continue;
    }
    const auto d = first_utf8_char(in.substr(i));
    // One undecodable sequence fails the whole word, even after valid characters; key_word merely
    // stops there.
    if (!d) return std::unexpected(ParseStop::failed(in, FailureKind::IsNot));
    if (is_control(d->code) || is_unicode_whitespace(d->code)) break;
    i += d->width;
  }
  if (i == 0 && !allow_empty) return std::unexpected(ParseStop::failed(in, FailureKind::IsNot));
  return Parsed<std::string_view>{in.substr(i), in.substr(0, i)};
}

// Cannot fail and may return an empty key. Spaces belong to the key, trailing ones included: "line
// width:2" gives "line width".
ParseResult<std::string_view> key_word(std::string_view in) {
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F || c == ':' || c == ';' || c == '{' || c == '}') break;
      ++i;
      continue;
    }
    const auto d = first_utf8_char(in.substr(i));
    if (!d || is_control(d->code)) break;
    i += d->width;
  }
  return Parsed<std::string_view>{in.substr(i), in.substr(0, i)};
}

// There are no escapes: the next quote closes the text, and line ends may lie inside. For "a b" in
// quotes the closing quote is at 4, so 3 characters from index 1 are returned.
ParseResult<std::string_view> quoted(std::string_view in) {
  if (in.empty()) return std::unexpected(ParseStop::incomplete(1));
  if (in[0] != '"') return std::unexpected(ParseStop::failed(in, FailureKind::Tag));
  const std::size_t close = in.find('"', 1);
  if (close == std::string_view::npos) return std::unexpected(ParseStop::incomplete());
  return Parsed<std::string_view>{in.substr(close + 1), in.substr(1, close - 1)};
}

// allow_empty reaches only the unquoted form; a pair of quotes with nothing between gives an empty
// name either way.
ParseResult<std::string_view> name(std::string_view in, bool allow_empty) {
  if (!in.empty() && in[0] == '"') return quoted(in);
  return word(in, allow_empty);
}

// At least one blank must precede the number, and it is consumed here.
ParseResult<std::int64_t> integer(std::string_view in) {
  auto blanks = blanks1(in);
  if (!blanks) return std::unexpected(blanks.error());
  const std::string_view digits = blanks->rest;
  const auto token = parse_signed_int(digits);
  if (token) return Parsed<std::int64_t>{token->rest, token->value};
  if (token.error().kind == TokenStopKind::incomplete) {
    return std::unexpected(ParseStop::incomplete(token.error().needed));
  }
  // Points after the blanks, at the text that is no integer.
  return std::unexpected(ParseStop::failed(digits, FailureKind::MapRes));
}

ParseResult<double> streaming_float(std::string_view in) {
  return float_step(in, InputEnd::may_continue);
}

ParseResult<double> complete_float(std::string_view in) {
  return float_step(in, InputEnd::ends_token);
}

// The number must fill all the bytes: "12" gives 12, "12a" gives nothing.
std::optional<std::int64_t> parse_optional_integer(std::string_view bytes) {
  const auto token = parse_signed_int_complete(bytes);
  if (!token || !token->rest.empty()) return std::nullopt;
  return token->value;
}

// Both lines must be terminated: "a\nb\n" gives "a" and "b", but "a\nb" gives nothing.
std::optional<FailureLines> failure_lines(std::string_view input) {
  // The line and the text after its line end; none without a complete line end.
  const auto split =
      [](std::string_view text) -> std::optional<std::pair<std::string_view, std::string_view>> {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    if (text[end] == '\n') return std::pair{text.substr(0, end), text.substr(end + 1)};
    if (end + 1 < text.size() && text[end + 1] == '\n') {
      return std::pair{text.substr(0, end), text.substr(end + 2)};
    }
    // A '\r' not followed by '\n' ends the search, even when a proper line end comes later.
    return std::nullopt;
  };
  const auto first = split(input);
  if (!first) return std::nullopt;
  const auto second = split(first->second);
  if (!second) return std::nullopt;
  return FailureLines{first->first, second->first};
}

}  // namespace kel_parsers::gocad
