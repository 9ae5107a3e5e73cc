// Decimal floating-point tokens of the text grammars, read from a buffer filled in chunks.
//
// Like the integer tokens, they tell a token that may go on in the next chunk (incomplete) from
// one that is wrong (failed), and consume nothing when they do not succeed.
#pragma once

#include <string_view>

#include "kel_parsers/lib/int_tokens.hpp"

namespace kel_parsers {

// An optional sign, then digits with an optional "." and further digits, or "." and at least one
// digit, then an optional exponent ("e" or "E", an optional sign, at least one digit). Failing
// that, "nan" or "inf" in any letter case, without a sign ("infinity" reads as inf and leaves
// "inity"). Converted to the nearest value of the width. A token that reaches the end of the
// input is incomplete, since more digits may follow; an exponent letter without digits fails.
[[nodiscard]] TokenResult<double> parse_float64(std::string_view input);
[[nodiscard]] TokenResult<float> parse_float32(std::string_view input);

}  // namespace kel_parsers
