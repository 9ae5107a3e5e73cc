// ASCII case-insensitive comparisons with lower-case keywords.
#include "kel_parsers/lib/ascii_case.hpp"

#include <algorithm>

namespace kel_parsers {

// Counts the leading characters of a text that match a keyword; the comparisons below test that
// count against the keyword's length. Only the text is folded, so the keyword must already be
// lower case.
std::size_t ascii_no_case_prefix_length(std::string_view text, std::string_view lower) {
  const std::size_t n = std::min(text.size(), lower.size());
  std::size_t i = 0;
  while (i < n && ascii_lower(text[i]) == lower[i]) ++i;
  return i;
}

bool equals_ascii_no_case(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && ascii_no_case_prefix_length(text, lower) == lower.size();
}

bool starts_with_ascii_no_case(std::string_view text, std::string_view lower) {
  return ascii_no_case_prefix_length(text, lower) == lower.size();
}

}  // namespace kel_parsers
