// Number parsing on fast_float and std::from_chars, with the sign rules of the OBJ grammar.
#include "numbers.hpp"

#include <fast_float/fast_float.h>

#include <charconv>
#include <cmath>

namespace obj::numbers {
namespace {

constexpr bool is_digit(char c) noexcept {
  return c >= '0' && c <= '9';
}

}  // namespace

template <ObjFloat F>
std::optional<F> parse_float(std::string_view token) noexcept {
  const char* first = token.data();
  const char* const last = first + token.size();
  // fast_float takes no leading "+"; the sign is handled here for both signs alike.
  bool negative = false;
  if (first != last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }
  if (first == last || *first == '+' || *first == '-') return std::nullopt;
  F value{};
  const auto result = fast_float::from_chars(first, last, value);
  if (result.ec != std::errc() || result.ptr != last) return std::nullopt;
  // fast_float also takes "nan(chars)"; only the bare word is a number here.
  if (std::isnan(value) && last - first != 3) return std::nullopt;
  return negative ? -value : value;
}

template std::optional<float> parse_float<float>(std::string_view) noexcept;
template std::optional<double> parse_float<double>(std::string_view) noexcept;

std::optional<std::int64_t> parse_signed(std::string_view token) noexcept {
  // std::from_chars takes "-" but not "+"; exactly one sign of either kind may lead.
  if (!token.empty() && token.front() == '+') {
    token.remove_prefix(1);
    if (token.empty() || !is_digit(token.front())) return std::nullopt;
  }
  const std::size_t digits_from = !token.empty() && token.front() == '-' ? 1 : 0;
  if (token.size() <= digits_from || !is_digit(token[digits_from])) return std::nullopt;
  std::int64_t value = 0;
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  if (result.ec != std::errc() || result.ptr != token.data() + token.size()) return std::nullopt;
  return value;
}

std::optional<std::uint8_t> parse_byte(std::string_view token) noexcept {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty() || !is_digit(token.front())) return std::nullopt;
  std::uint8_t value = 0;
  const auto result = std::from_chars(token.data(), token.data() + token.size(), value);
  if (result.ec != std::errc() || result.ptr != token.data() + token.size()) return std::nullopt;
  return value;
}

}  // namespace obj::numbers
