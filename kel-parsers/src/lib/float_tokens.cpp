// Decimal floating-point tokens.
#include "kel_parsers/lib/float_tokens.hpp"

#include <fast_float/fast_float.h>

#include <array>
#include <cstddef>
#include <limits>

namespace kel_parsers {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

TokenStop incomplete(std::string_view at) {
  return TokenStop{TokenStopKind::incomplete, at, 1};
}

TokenStop failed(std::string_view at) {
  return TokenStop{TokenStopKind::failed, at, 0};
}

// How many bytes the number at the start of the input spans, without converting it.
std::expected<std::size_t, TokenStop> number_length(std::string_view in) {
  const std::size_t n = in.size();
  std::size_t i = 0;
  if (i < n && (in[i] == '+' || in[i] == '-')) ++i;
  const std::size_t int_start = i;
  while (i < n && is_digit(in[i])) ++i;
  const std::size_t int_digits = i - int_start;
  std::size_t frac_digits = 0;
  if (i < n && in[i] == '.') {
    ++i;
    const std::size_t frac_start = i;
    while (i < n && is_digit(in[i])) ++i;
    frac_digits = i - frac_start;
  }
  if (i == n) return std::unexpected(incomplete(in));
  if (int_digits == 0 && frac_digits == 0) return std::unexpected(failed(in));
  if (in[i] == 'e' || in[i] == 'E') {
    std::size_t k = i + 1;
    if (k < n && (in[k] == '+' || in[k] == '-')) ++k;
    if (k == n) return std::unexpected(incomplete(in));
    if (!is_digit(in[k])) return std::unexpected(failed(in));
    while (k < n && is_digit(in[k])) ++k;
    if (k == n) return std::unexpected(incomplete(in));
    i = k;
  }
  return i;
}

// "nan" or "inf" in any letter case at the start of the input: its length, 0 for neither, or
// incomplete when the input is a shorter beginning of one.
std::expected<std::size_t, TokenStop> special_length(std::string_view in) {
  for (const std::string_view word : {std::string_view("nan"), std::string_view("inf")}) {
    std::size_t i = 0;
    while (i < word.size() && i < in.size() && lower(in[i]) == word[i]) ++i;
    if (i == word.size()) return word.size();
    if (i == in.size()) return std::unexpected(incomplete(in));
  }
  return 0;
}

template <typename T>
TokenResult<T> parse_float(std::string_view in) {
  const auto length = number_length(in);
  if (length) {
    const char* first = in.data() + (in.front() == '+' ? 1 : 0);
    T value{};
    // Texts out of range still convert to the nearest value (an infinity or zero).
    fast_float::from_chars(first, in.data() + *length, value);
    return TokenParsed<T>{in.substr(*length), value};
  }
  if (length.error().kind == TokenStopKind::incomplete) return std::unexpected(length.error());
  const auto special = special_length(in);
  if (!special) return std::unexpected(special.error());
  if (*special == 0) return std::unexpected(failed(in));
  const T value = lower(in.front()) == 'n' ? std::numeric_limits<T>::quiet_NaN()
                                           : std::numeric_limits<T>::infinity();
  return TokenParsed<T>{in.substr(*special), value};
}

}  // namespace

TokenResult<double> parse_float64(std::string_view input) {
  return parse_float<double>(input);
}

TokenResult<float> parse_float32(std::string_view input) {
  return parse_float<float>(input);
}

}  // namespace kel_parsers
