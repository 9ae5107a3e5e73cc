// Float texts in the forms the reader's messages and debug texts use.
#include "float_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

#include "segy/debug_float.hpp"

namespace segy::detail {
namespace {

template <class F>
std::string non_finite(F value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

template <class F>
std::string shortest(F value, std::chars_format format) {
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
  return std::string(buffer.data(), result.ptr);
}

// The shortest round-trip digits and the decimal exponent of the first digit:
// 3.4028235e38 gives ("34028235", 38).
template <class F>
std::pair<std::string, int> shortest_digits(F value) {
  const std::string scientific = shortest(value, std::chars_format::scientific);
  const auto e = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(0, e)) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return {digits, std::stoi(scientific.substr(e + 1))};
}

}  // namespace

std::string display_float(float value) {
  if (!std::isfinite(value)) return non_finite(value);
  // Positional notation from the shortest digits, padded with zeros: the exact decimal
  // expansion of a large float would show digits the float does not carry.
  auto [digits, exponent] = shortest_digits(value);
  std::string text = std::signbit(value) ? "-" : "";
  if (exponent < 0) {
    text += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
    text += digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    text += digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
            digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return text;
}

}  // namespace segy::detail

namespace segy {

std::string debug_double(double value) {
  if (!std::isfinite(value)) return detail::non_finite(value);
  const double magnitude = std::fabs(value);
  if (magnitude != 0.0 && (magnitude < 1e-5 || magnitude >= 1e16)) {
    std::string text = detail::shortest(value, std::chars_format::scientific);
    // to_chars writes "1e+20" and "1e-07"; the debug form is "1e20" and "1e-7".
    const auto e = text.find('e');
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent.front() == '-';
    exponent.erase(0, exponent.find_first_not_of("+-"));
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return text.substr(0, e) + "e" + (negative ? "-" : "") + exponent;
  }
  std::string text = detail::shortest(value, std::chars_format::fixed);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

}  // namespace segy
