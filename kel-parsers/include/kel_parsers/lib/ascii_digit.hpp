// The decimal digits of the grammars: ASCII only, as std::isdigit's answer may depend on the locale
// and a locale must not change what a file means.
#pragma once

namespace kel_parsers {

constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace kel_parsers
