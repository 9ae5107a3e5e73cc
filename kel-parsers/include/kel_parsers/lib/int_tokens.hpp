// Decimal integer tokens of the text grammars (GOCAD, SFS, Isatis).
//
// Grammars read a buffer filled from the file in chunks: the streaming forms tell a token that
// may go on in the next chunk (incomplete) from one that is wrong (failed). Neither consumes
// input when it does not succeed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

namespace kel_parsers {

enum class TokenStopKind : std::uint8_t { incomplete, failed };

struct TokenStop {
  TokenStopKind kind = TokenStopKind::failed;
  // Where the token was expected: the start of the input.
  std::string_view at;
  // For incomplete tokens: how many more bytes are wanted at least.
  std::size_t needed = 0;
  bool operator==(const TokenStop&) const = default;
};

template <typename T>
struct TokenParsed {
  std::string_view rest;
  T value;
  bool operator==(const TokenParsed&) const = default;
};

template <typename T>
using TokenResult = std::expected<TokenParsed<T>, TokenStop>;

// The longest run of digits, "+" and "-" read as one optional sign and at least one digit. A run
// that reaches the end of the input is incomplete; one that does not convert (a sign alone, a
// sign after a digit, out of range) fails.
[[nodiscard]] TokenResult<std::int64_t> parse_signed_int(std::string_view input);
// The same, but the end of the input ends the token.
[[nodiscard]] TokenResult<std::int64_t> parse_signed_int_complete(std::string_view input);
// The longest run of digits; streaming only.
[[nodiscard]] TokenResult<std::uint64_t> parse_unsigned_int(std::string_view input);

}  // namespace kel_parsers
