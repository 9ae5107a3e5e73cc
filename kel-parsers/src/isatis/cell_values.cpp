// Reading CSV cells as numbers and texts.
#include "kel_parsers/isatis/cell_values.hpp"

#include <fast_float/fast_float.h>

#include <array>
#include <cmath>
#include <limits>

#include "kel_parsers/lib/ascii_case.hpp"
#include "kel_parsers/lib/ascii_digit.hpp"

namespace kel_parsers::isatis {
namespace {

// Checks the decimal form; fast_float alone would also take a prefix or "nan(...)".
bool is_decimal(std::string_view text) {
  std::size_t n = 0;
  std::size_t digits = 0;
  bool point = false;
  for (; n < text.size(); ++n) {
    if (is_ascii_digit(text[n])) {
      ++digits;
    } else if (text[n] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A lone "." and an empty text stop here, while "5." and ".5" pass.
  if (digits == 0) return false;
  if (n == text.size()) return true;
  if (text[n] != 'e' && text[n] != 'E') return false;
  ++n;
  if (n < text.size() && (text[n] == '+' || text[n] == '-')) ++n;
  // An exponent needs at least one digit: "1e" and "1e+" are refused.
  if (n == text.size()) return false;
  for (; n < text.size(); ++n) {
    if (!is_ascii_digit(text[n])) return false;
  }
  return true;
}

// Takes one sign off the front and puts it back on the result, so the words and the decimal check
// see unsigned text. A second sign, as in "+-1", therefore fails the check and gives no number.
template <typename T>
std::optional<T> read_number(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  std::string_view unsigned_text = text;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) unsigned_text.remove_prefix(1);
  if (equals_ascii_no_case(unsigned_text, "inf") ||
      equals_ascii_no_case(unsigned_text, "infinity")) {
    return negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
  }
  if (equals_ascii_no_case(unsigned_text, "nan")) return std::numeric_limits<T>::quiet_NaN();
  if (!is_decimal(unsigned_text)) return std::nullopt;
  T value{};
  fast_float::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value);
  return negative ? -value : value;
}

}  // namespace

std::optional<double> read_float64(std::string_view text) {
  return read_number<double>(text);
}

std::optional<float> read_float32(std::string_view text) {
  return read_number<float>(text);
}

// Cuts the fraction off toward zero and clamps what does not fit: 2.9 gives 2, -2.9 gives -2, 1e19
// gives the largest int64 and NaN gives 0. The tests come first because the cast is undefined for
// values out of range.
std::int64_t saturating_int64(double value) {
  // A double holds 2^63 exactly but not the largest int64, 2^63 - 1. That is why the upper test is
  // >= while the lower one is <: -2^63 itself still fits.
  constexpr double two_to_63 = 9223372036854775808.0;
  if (std::isnan(value)) return 0;
  if (value >= two_to_63) return std::numeric_limits<std::int64_t>::max();
  if (value < -two_to_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// The missing text is compared byte for byte before a number is read, so with "-999" as missing
// text a cell "-999.0" is still a value. In the numeric types a cell that is no number becomes an
// empty value too, not an error; String keeps any other cell as it stands.
kel_geometry::PropertyValue cell_value(std::string_view cell, std::string_view missing_text,
                                       PropertyType type) {
  const bool missing = cell == missing_text;
  switch (type) {
    case PropertyType::Int64: {
      // Goes through double, so an integer column also takes "1e3" as 1000 and "12.7" as 12.
      const auto number = missing ? std::nullopt : read_float64(cell);
      return kel_geometry::property_value_int(number ? std::optional(saturating_int64(*number))
                                                     : std::nullopt);
    }
    case PropertyType::Float32:
      return kel_geometry::property_value_float32(missing ? std::nullopt : read_float32(cell));
    case PropertyType::String:
      return kel_geometry::property_value_string(missing ? std::nullopt
                                                         : std::optional(std::string(cell)));
    default:
      return kel_geometry::property_value_float64(missing ? std::nullopt : read_float64(cell));
  }
}

}  // namespace kel_parsers::isatis
