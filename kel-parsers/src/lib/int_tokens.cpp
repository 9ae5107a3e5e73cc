// Decimal integer tokens.
#include "kel_parsers/lib/int_tokens.hpp"

#include <charconv>
#include <system_error>

#include "kel_parsers/lib/ascii_digit.hpp"

namespace kel_parsers {
namespace {

// Reads decimal integers from the front of a text in two steps: measure the run of digits, and of
// signs where allowed, then convert that run as a whole. The streaming parsers report incomplete
// when the run reaches the end of the input, because more digits may follow; the complete variant
// converts at once. Failures carry the input from its start.
std::size_t run_length(std::string_view input, bool signs) {
  std::size_t n = 0;
  while (n < input.size() &&
         (is_ascii_digit(input[n]) || (signs && (input[n] == '+' || input[n] == '-'))))
    ++n;
  return n;
}

TokenStop failed(std::string_view at) {
  return TokenStop{TokenStopKind::failed, at, 0};
}

template <typename T>
TokenResult<T> convert(std::string_view input, std::size_t length) {
  std::string_view number = input.substr(0, length);
  // One optional sign, then digits only; from_chars takes "-" but not "+".
  const bool negative = !number.empty() && number.front() == '-';
  if (!number.empty() && number.front() == '+') number.remove_prefix(1);
  const std::string_view digits = negative ? number.substr(1) : number;
  // The run may hold signs anywhere, so "12-3" fails as a whole instead of giving 12. "+-5" fails
  // too, because negative was settled before the plus was removed.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::unexpected(failed(input));
  }
  T value{};
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // Digits alone can still fail here, when the value does not fit T.
  if (error != std::errc{} || end != number.data() + number.size()) {
    return std::unexpected(failed(input));
  }
  return TokenParsed<T>{input.substr(length), value};
}

template <typename T>
TokenResult<T> streaming(std::string_view input, bool signs) {
  const std::size_t length = run_length(input, signs);
  // "42" asks for more input, while "42 " gives 42 and leaves the blank. An empty input is
  // incomplete as well.
  if (length == input.size()) {
    return std::unexpected(TokenStop{TokenStopKind::incomplete, input, 1});
  }
  return convert<T>(input, length);
}

}  // namespace

TokenResult<std::int64_t> parse_signed_int(std::string_view input) {
  return streaming<std::int64_t>(input, true);
}

TokenResult<std::int64_t> parse_signed_int_complete(std::string_view input) {
  return convert<std::int64_t>(input, run_length(input, true));
}

TokenResult<std::uint64_t> parse_unsigned_int(std::string_view input) {
  return streaming<std::uint64_t>(input, false);
}

}  // namespace kel_parsers
