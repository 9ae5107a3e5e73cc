// Comparisons of file texts with the grammars' lower-case keywords in any ASCII letter case.
//
// Only ASCII letters fold: keywords such as "nan" or "infinity" are ASCII, and a locale must not
// change what a file means.
#pragma once

#include <cstddef>
#include <string_view>

namespace kel_parsers {

// The lower-case form of an ASCII letter; every other byte as it is.
constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The upper-case form of an ASCII letter; every other byte as it is.
constexpr char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// How many bytes at the start of the text match the start of `lower`, a lower-case word.
std::size_t ascii_no_case_prefix_length(std::string_view text, std::string_view lower);

// The text is `lower`, a lower-case word, in any letter case.
bool equals_ascii_no_case(std::string_view text, std::string_view lower);

// The text starts with `lower`, a lower-case word, in any letter case.
bool starts_with_ascii_no_case(std::string_view text, std::string_view lower);

}  // namespace kel_parsers
