// Terminal symbols of the GOCAD grammar.
#include "kel_parsers/gocad/lexer.hpp"

#include <fast_float/fast_float.h>

#include <array>
#include <limits>

namespace kel_parsers::gocad {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Decodes the UTF-8 character at the start of `in` (which holds a byte >= 0x80). Width 0 means
// the bytes are no valid character, including a sequence cut by the end of the input.
struct Decoded {
  char32_t code = 0;
  std::size_t width = 0;
};

Decoded decode(std::string_view in) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  const unsigned char lead = b(0);
  std::size_t width = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    width = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    width = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    width = 4;
    code = lead & 0x07;
  } else {
    return {};
  }
  if (in.size() < width) return {};
  for (std::size_t i = 1; i < width; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {};
    code = (code << 6) | (b(i) & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not characters.
  static constexpr std::array<char32_t, 5> least = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[width] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
  return {code, width};
}

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A);
  }
}

// Case-insensitive comparison of the input's start with a lower-case keyword: 1 match, 0 the
// input is a shorter prefix of it, -1 no match.
int starts_with_no_case(std::string_view in, std::string_view keyword) {
  const std::size_t n = std::min(in.size(), keyword.size());
  for (std::size_t i = 0; i < n; ++i) {
    char c = in[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != keyword[i]) return -1;
  }
  return in.size() >= keyword.size() ? 1 : 0;
}

ParseResult<double> float_step(std::string_view in, bool streaming) {
  const std::size_t n = in.size();
  std::size_t i = 0;
  if (i < n && (in[i] == '+' || in[i] == '-')) ++i;
  const std::size_t int_start = i;
  while (i < n && is_digit(in[i])) ++i;
  const std::size_t int_digits = i - int_start;
  std::size_t frac_digits = 0;
  bool dot = false;
  if (i < n && in[i] == '.') {
    dot = true;
    ++i;
    const std::size_t frac_start = i;
    while (i < n && is_digit(in[i])) ++i;
    frac_digits = i - frac_start;
  }
  const bool mantissa = int_digits > 0 || frac_digits > 0;
  if (streaming && i == n && (mantissa || dot || int_start > 0 || n == 0)) {
    return std::unexpected(ParseStop::incomplete());
  }
  if (!mantissa) {
    // The special texts; no sign may stand before them.
    for (const auto& [text, value] :
         {std::pair<std::string_view, double>{"nan", std::numeric_limits<double>::quiet_NaN()},
          std::pair<std::string_view, double>{"inf", std::numeric_limits<double>::infinity()}}) {
      const int match = starts_with_no_case(in, text);
      if (match == 1) return Parsed<double>{in.substr(text.size()), value};
      if (match == 0 && streaming) return std::unexpected(ParseStop::incomplete());
    }
    return std::unexpected(ParseStop::failed(in, FailureKind::Float));
  }
  if (i < n && (in[i] == 'e' || in[i] == 'E')) {
    std::size_t k = i + 1;
    if (k < n && (in[k] == '+' || in[k] == '-')) ++k;
    if (k == n && streaming) return std::unexpected(ParseStop::incomplete());
    if (k == n || !is_digit(in[k])) {
      return std::unexpected(ParseStop::fatal(in.substr(k), FailureKind::Digit));
    }
    while (k < n && is_digit(in[k])) ++k;
    if (k == n && streaming) return std::unexpected(ParseStop::incomplete());
    i = k;
  }
  const char* first = in.data() + (in[0] == '+' ? 1 : 0);
  double value = 0.0;
  // Out-of-range texts still convert to the nearest value (an infinity or zero).
  fast_float::from_chars(first, in.data() + i, value);
  return Parsed<double>{in.substr(i), value};
}

}  // namespace

std::string_view failure_kind_name(FailureKind kind) {
  static constexpr std::array<std::string_view, 16> names = {
      "Tag",  "MapRes", "IsNot", "IsA",   "HexDigit", "Space",  "MultiSpace",    "Char",
      "CrLf", "Digit",  "Float", "Many0", "Many1",    "ManyMN", "SeparatedList", "Fail"};
  return names[static_cast<std::size_t>(kind)];
}

ParseResult<std::string_view> tag(std::string_view in, std::string_view keyword) {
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
    if (in.size() == 1) return std::unexpected(ParseStop::incomplete(1));
    if (in[1] == '\n') return Parsed<std::string_view>{in.substr(2), in.substr(0, 2)};
  }
  return std::unexpected(ParseStop::failed(in, FailureKind::CrLf));
}

ParseResult<std::string_view> rest_of_line(std::string_view in) {
  const std::size_t end = in.find_first_of("\r\n");
  if (end == std::string_view::npos) return std::unexpected(ParseStop::incomplete());
  if (in[end] == '\r') {
    if (end + 1 == in.size()) return std::unexpected(ParseStop::incomplete());
    if (in[end + 1] != '\n')
      return std::unexpected(ParseStop::failed(in.substr(end), FailureKind::Tag));
  }
  return Parsed<std::string_view>{in.substr(end), in.substr(0, end)};
}

ParseResult<std::string_view> word(std::string_view in, bool allow_empty) {
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      if (c <= 0x20 || c == 0x7F || c == '{' || c == '}') break;
      ++i;
      continue;
    }
    const Decoded d = decode(in.substr(i));
    if (d.width == 0) return std::unexpected(ParseStop::failed(in, FailureKind::IsNot));
    if (is_control(d.code) || is_unicode_whitespace(d.code)) break;
    i += d.width;
  }
  if (i == 0 && !allow_empty) return std::unexpected(ParseStop::failed(in, FailureKind::IsNot));
  return Parsed<std::string_view>{in.substr(i), in.substr(0, i)};
}

ParseResult<std::string_view> key_word(std::string_view in) {
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F || c == ':' || c == ';' || c == '{' || c == '}') break;
      ++i;
      continue;
    }
    const Decoded d = decode(in.substr(i));
    if (d.width == 0 || is_control(d.code)) break;
    i += d.width;
  }
  return Parsed<std::string_view>{in.substr(i), in.substr(0, i)};
}

ParseResult<std::string_view> quoted(std::string_view in) {
  if (in.empty()) return std::unexpected(ParseStop::incomplete(1));
  if (in[0] != '"') return std::unexpected(ParseStop::failed(in, FailureKind::Tag));
  const std::size_t close = in.find('"', 1);
  if (close == std::string_view::npos) return std::unexpected(ParseStop::incomplete());
  return Parsed<std::string_view>{in.substr(close + 1), in.substr(1, close - 1)};
}

ParseResult<std::string_view> name(std::string_view in, bool allow_empty) {
  if (!in.empty() && in[0] == '"') return quoted(in);
  return word(in, allow_empty);
}

ParseResult<std::int64_t> integer(std::string_view in) {
  auto blanks = blanks1(in);
  if (!blanks) return std::unexpected(blanks.error());
  const std::string_view digits = blanks->rest;
  std::size_t i = 0;
  while (i < digits.size() && (is_digit(digits[i]) || digits[i] == '+' || digits[i] == '-')) ++i;
  if (i == digits.size()) return std::unexpected(ParseStop::incomplete(1));
  const auto value = parse_optional_integer(digits.substr(0, i));
  if (!value) return std::unexpected(ParseStop::failed(digits, FailureKind::MapRes));
  return Parsed<std::int64_t>{digits.substr(i), *value};
}

ParseResult<double> streaming_float(std::string_view in) {
  return float_step(in, true);
}

ParseResult<double> complete_float(std::string_view in) {
  return float_step(in, false);
}

std::optional<std::int64_t> parse_optional_integer(std::string_view bytes) {
  std::size_t i = 0;
  bool negative = false;
  if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
  if (i == bytes.size()) return std::nullopt;
  // Accumulate negatively so that the least value converts too.
  std::int64_t value = 0;
  for (; i < bytes.size(); ++i) {
    if (!is_digit(bytes[i])) return std::nullopt;
    const int digit = bytes[i] - '0';
    if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    value = -value;
  }
  return value;
}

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
    return std::nullopt;
  };
  const auto first = split(input);
  if (!first) return std::nullopt;
  const auto second = split(first->second);
  if (!second) return std::nullopt;
  return FailureLines{first->first, second->first};
}

}  // namespace kel_parsers::gocad
