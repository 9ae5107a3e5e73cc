// Numbers and booleans from XML text. The accepted spellings and failure texts are those
// users already know from other RESQML tooling, so a message names the same fault.
#include "kel_parsers/resqml/scalar_text.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "kel_parsers/lib/ascii_case.hpp"

namespace kel_parsers::resqml {
namespace {

// Turns XML text into integers, doubles and booleans, or into an XmlReadError with a message. The
// integer entries share parse_integer, which tests the range before taking in each digit.
// parse_f64 deals with the sign and the words for infinity and NaN itself, has check_decimal vet
// the spelling, and leaves the conversion to std::from_chars. No function trims its input, so a
// space before or after a value makes it fail.
constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";
constexpr std::string_view kEmptyFloat = "cannot parse float from empty string";
constexpr std::string_view kInvalidFloat = "invalid float literal";

// The result converts to std::expected of whatever value type, so one helper serves all the
// parsers here.
std::unexpected<XmlReadError> failure(std::string_view message) {
  return std::unexpected(XmlReadError{std::string(message)});
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Takes one optional sign and then digits only; leading zeros are fine. For unsigned types a minus
// is not treated as a sign, so it reaches the digit loop and even "-0" fails as an invalid digit.
template <class Integer>
std::expected<Integer, XmlReadError> parse_integer(std::string_view text) {
  if (text.empty()) return failure(kEmptyInteger);
  std::size_t at = 0;
  bool negative = false;
  if (text[0] == '+') {
    at = 1;
  } else if (std::is_signed_v<Integer> && text[0] == '-') {
    negative = true;
    at = 1;
  }
  // A sign with nothing after it is an invalid digit, not an empty string.
  if (at == text.size()) return failure(kInvalidDigit);

  // Accumulate towards the sign so that the most negative value is reachable.
  Integer value = 0;
  for (; at < text.size(); ++at) {
    // The first fault from the left decides the message: "999a" as an 8-bit value is too large,
    // because the third digit overflows before the letter is seen.
    if (!is_digit(text[at])) return failure(kInvalidDigit);
    const auto digit = static_cast<Integer>(text[at] - '0');
    if (negative) {
      // Division truncates towards zero, which makes the bound exact. For 64 bits and a value of
      // -922337203685477580, digit 8 gives a bound equal to the value and reaches the minimum,
      // while digit 9 gives a bound ending in 579 and fails.
      if (value < (std::numeric_limits<Integer>::min() + digit) / 10) return failure(kTooSmall);
      value = static_cast<Integer>(value * 10 - digit);
    } else {
      // Testing first keeps the next step from wrapping. For 8 bits with value 25, digit 5 gives
      // (255 - 5) / 10 = 25 and passes to 255; digit 6 gives 24 and fails.
      if (value > (std::numeric_limits<Integer>::max() - digit) / 10) return failure(kTooLarge);
      value = static_cast<Integer>(value * 10 + digit);
    }
  }
  return value;
}

// Digits with an optional fraction (at least one digit in all), then an optional exponent.
// Returns the decimal exponent of the leading significant digit, used to tell overflow
// from underflow when the value is out of range.
std::optional<long long> check_decimal(std::string_view text) {
  std::size_t at = 0;
  std::size_t digits = 0;
  long long leading_exponent = 0;
  bool significant = false;
  long long integer_digits = 0;
  while (at < text.size() && is_digit(text[at])) {
    if (text[at] != '0') significant = true;
    // Leading zeros count as digits but not as integer digits, so "007" has three of the first and
    // one of the second.
    if (significant) ++integer_digits;
    ++at;
    ++digits;
  }
  long long zeros_after_point = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && is_digit(text[at])) {
      if (!significant) {
        if (text[at] != '0') {
          significant = true;
        } else {
          ++zeros_after_point;
        }
      }
      ++at;
      ++digits;
    }
  }
  if (digits == 0) return std::nullopt;
  // "123.4" has three integer digits and gives 2; "0.05" has one zero after the point and gives
  // -2.
  leading_exponent = integer_digits > 0 ? integer_digits - 1 : -(zeros_after_point + 1);
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at == text.size()) return std::nullopt;
    long long exponent = 0;
    for (; at < text.size(); ++at) {
      if (!is_digit(text[at])) return std::nullopt;
      // Once the exponent has reached 1,000,000,000 it stops growing, so a very long one cannot
      // overflow; its remaining characters are still checked to be digits.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[at] - '0');
    }
    leading_exponent += negative ? -exponent : exponent;
  }
  if (at != text.size()) return std::nullopt;
  return leading_exponent;
}

}  // namespace

std::expected<std::uint64_t, XmlReadError> parse_u64(std::string_view text) {
  return parse_integer<std::uint64_t>(text);
}
std::expected<std::int64_t, XmlReadError> parse_i64(std::string_view text) {
  return parse_integer<std::int64_t>(text);
}
std::expected<std::uint16_t, XmlReadError> parse_u16(std::string_view text) {
  return parse_integer<std::uint16_t>(text);
}
std::expected<std::uint8_t, XmlReadError> parse_u8(std::string_view text) {
  return parse_integer<std::uint8_t>(text);
}

std::expected<double, XmlReadError> parse_f64(std::string_view text) {
  if (text.empty()) return failure(kEmptyFloat);
  std::string_view unsigned_text = text;
  bool negative = false;
  // std::from_chars accepts no leading plus, so the sign is taken off here and put back on the
  // result. A second sign fails in check_decimal.
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    unsigned_text.remove_prefix(1);
  }
  const double sign = negative ? -1.0 : 1.0;
  if (equals_ascii_no_case(unsigned_text, "inf") ||
      equals_ascii_no_case(unsigned_text, "infinity")) {
    return sign * std::numeric_limits<double>::infinity();
  }
  if (equals_ascii_no_case(unsigned_text, "nan")) {
    // copysign sets the sign bit directly; multiplying a NaN by -1 is not a dependable way to do
    // so.
    return std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
  }
  const auto leading_exponent = check_decimal(unsigned_text);
  if (!leading_exponent) return failure(kInvalidFloat);

  double value = 0.0;
  const auto [end, error] =
      std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value);
  if (error == std::errc::result_out_of_range) {
    // from_chars leaves value untouched when out of range, so the exponent picks the result:
    // "1e400" becomes infinity, "1e-400" becomes zero, and "-1e-400" keeps its sign as negative
    // zero.
    return *leading_exponent > 0 ? sign * std::numeric_limits<double>::infinity() : sign * 0.0;
  }
  if (error != std::errc{} || end != unsigned_text.data() + unsigned_text.size()) {
    return failure(kInvalidFloat);
  }
  return sign * value;
}

std::expected<bool, XmlReadError> parse_boolean(std::string_view text) {
  static constexpr std::array<std::string_view, 9> kTrue{"true", "True", "TRUE", "t", "1",
                                                         "yes",  "Yes",  "YES",  "y"};
  static constexpr std::array<std::string_view, 9> kFalse{"false", "False", "FALSE", "f", "0",
                                                          "no",    "No",    "NO",    "n"};
  // Spellings are compared exactly, so a form not listed, such as "T" or "tRUE", is an error, as
  // is empty text.
  for (const auto spelling : kTrue) {
    if (text == spelling) return true;
  }
  for (const auto spelling : kFalse) {
    if (text == spelling) return false;
  }
  return std::unexpected(XmlReadError{fmt::format("Invalid boolean value '{}'", text)});
}

}  // namespace kel_parsers::resqml
