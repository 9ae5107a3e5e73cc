// Decimal floating-point tokens.
#include "kel_parsers/lib/float_tokens.hpp"

#include <fast_float/fast_float.h>

#include <limits>

#include "kel_parsers/lib/ascii_case.hpp"
#include "kel_parsers/lib/ascii_digit.hpp"

namespace kel_parsers {
namespace {

// Recognises decimal floating-point text at the start of an input and returns the value with the
// rest of the text. The scan first finds the token's extent by hand, then fast_float converts just
// that part; without digits it tries "nan" and "inf". An input that may continue gives incomplete
// whenever more characters could change the token. The parse functions always scan that way and
// reduce the stop kinds to incomplete or failed.
std::unexpected<FloatStop> stop(FloatStopKind kind, std::size_t offset = 0) {
  return std::unexpected(FloatStop{kind, offset});
}

// "nan" or "inf" in any letter case at the start of the input; incomplete when the input may go
// on and is a shorter beginning of one.
template <typename T>
FloatScan<T> special_value(std::string_view in, InputEnd end) {
  for (const std::string_view word : {std::string_view("nan"), std::string_view("inf")}) {
    const std::size_t matched = ascii_no_case_prefix_length(in, word);
    if (matched == word.size()) {
      const T value =
          word == "nan" ? std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::infinity();
      return TokenParsed<T>{in.substr(matched), value};
    }
    // The whole input matches the start of the word, as "na" does for "nan", so more text could
    // complete it.
    if (matched == in.size() && end == InputEnd::may_continue) {
      return stop(FloatStopKind::incomplete);
    }
  }
  return stop(FloatStopKind::no_number);
}

template <typename T>
FloatScan<T> scan_float(std::string_view in, InputEnd end) {
  const bool may_continue = end == InputEnd::may_continue;
  const std::size_t n = in.size();
  std::size_t i = 0;
  if (i < n && (in[i] == '+' || in[i] == '-')) ++i;
  const std::size_t int_start = i;
  while (i < n && is_ascii_digit(in[i])) ++i;
  const std::size_t int_digits = i - int_start;
  std::size_t frac_digits = 0;
  if (i < n && in[i] == '.') {
    ++i;
    const std::size_t frac_start = i;
    while (i < n && is_ascii_digit(in[i])) ++i;
    frac_digits = i - frac_start;
  }
  // "12" or "12." may gain digits or an exponent from later input. This also catches an empty
  // input that may continue.
  if (i == n && may_continue) return stop(FloatStopKind::incomplete);
  // Digits on one side of the point suffice, so "1." and ".5" are numbers. The input is passed
  // with its sign, so only unsigned words match.
  if (int_digits == 0 && frac_digits == 0) return special_value<T>(in, end);
  if (i < n && (in[i] == 'e' || in[i] == 'E')) {
    std::size_t k = i + 1;
    if (k < n && (in[k] == '+' || in[k] == '-')) ++k;
    if (k == n && may_continue) return stop(FloatStopKind::incomplete);
    // The offset points where a digit was due: 3 in "12ex", 4 in "12e+x".
    if (k == n || !is_ascii_digit(in[k])) return stop(FloatStopKind::exponent_without_digits, k);
    while (k < n && is_ascii_digit(in[k])) ++k;
    if (k == n && may_continue) return stop(FloatStopKind::incomplete);
    i = k;
  }
  // from_chars takes a leading "-" but not "+". The input is not empty here, as at least one digit
  // was found.
  const char* first = in.data() + (in.front() == '+' ? 1 : 0);
  T value{};
  // Texts out of range still convert to the nearest value (an infinity or zero).
  fast_float::from_chars(first, in.data() + i, value);
  return TokenParsed<T>{in.substr(i), value};
}

template <typename T>
TokenResult<T> parse_float(std::string_view in) {
  auto scanned = scan_float<T>(in, InputEnd::may_continue);
  if (scanned) return *scanned;
  if (scanned.error().kind == FloatStopKind::incomplete) {
    return std::unexpected(TokenStop{TokenStopKind::incomplete, in, 1});
  }
  return std::unexpected(TokenStop{TokenStopKind::failed, in, 0});
}

}  // namespace

FloatScan<double> scan_float64(std::string_view input, InputEnd end) {
  return scan_float<double>(input, end);
}

TokenResult<double> parse_float64(std::string_view input) {
  return parse_float<double>(input);
}

TokenResult<float> parse_float32(std::string_view input) {
  return parse_float<float>(input);
}

}  // namespace kel_parsers
