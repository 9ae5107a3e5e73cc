// Decimal floating-point tokens of the text grammars, read from a buffer filled in chunks.
//
// Like the integer tokens, they tell a token that may go on in the next chunk (incomplete) from
// one that is wrong (failed), and consume nothing when they do not succeed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "kel_parsers/lib/int_tokens.hpp"

namespace kel_parsers {

// What the end of the input means to a token that reaches it: more of it may follow in the next
// chunk, or the whole text is at hand and the end ends the token.
enum class InputEnd : std::uint8_t { may_continue, ends_token };

enum class FloatStopKind : std::uint8_t {
  // The input ended where the number may still go on.
  incomplete,
  // The input does not start with a number.
  no_number,
  // An exponent letter (and its sign) without a digit after it.
  exponent_without_digits,
};

struct FloatStop {
  FloatStopKind kind = FloatStopKind::no_number;
  // Bytes from the start of the input to the fault: where the exponent's first digit was wanted
  // for exponent_without_digits, 0 otherwise.
  std::size_t offset = 0;
  bool operator==(const FloatStop&) const = default;
};

template <typename T>
using FloatScan = std::expected<TokenParsed<T>, FloatStop>;

// An optional sign, then digits with an optional "." and further digits, or "." and at least one
// digit, then an optional exponent ("e" or "E", an optional sign, at least one digit). Failing
// that, "nan" or "inf" in any letter case, without a sign ("infinity" reads as inf and leaves
// "inity"). Converted to the nearest value of the width. With InputEnd::may_continue a token
// that reaches the end of the input is incomplete, since more of it may follow.
[[nodiscard]] FloatScan<double> scan_float64(std::string_view input, InputEnd end);

// The streaming scan as a token: an exponent letter without digits fails like any text that is
// no number.
[[nodiscard]] TokenResult<double> parse_float64(std::string_view input);
[[nodiscard]] TokenResult<float> parse_float32(std::string_view input);

}  // namespace kel_parsers
