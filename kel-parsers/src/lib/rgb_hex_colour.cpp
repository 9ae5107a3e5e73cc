// Six hexadecimal digits to three colour components.
#include "kel_parsers/lib/rgb_hex_colour.hpp"

#include <optional>
#include <string>

namespace kel_parsers {

namespace {
// Turns six hexadecimal digits into three floats between 0 and 1, one for each pair of digits. The
// text is measured first in characters and then in bytes, which decides the error message and
// makes the indexing in the loop valid.
std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return std::nullopt;
}

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte character
    // followed by five digits is six characters in seven bytes.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}
}  // namespace

std::expected<std::array<float, 3>, kel_geometry::ErrorReport> parse_rgb_hex_colour(
    std::string_view text) {
  if (character_count(text) != 6) {
    return std::unexpected(kel_geometry::ErrorReport::message(
        "Expected a hexadecimal specification for colour in XMLParser but found " +
        std::string(text)));
  }
  // Six characters in more than six bytes hold a character that is no digit.
  if (text.size() != 6) {
    return std::unexpected(kel_geometry::ErrorReport::message("Invalid hexadecimal found."));
  }
  std::array<float, 3> components{};
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::optional<int> high = hex_digit(text[2 * i]);
    const std::optional<int> low = hex_digit(text[2 * i + 1]);
    if (!high || !low) {
      return std::unexpected(kel_geometry::ErrorReport::message("Invalid hexadecimal found."));
    }
    // The high digit weighs 16: "80" gives 128/255 + 0/255, about 0.502, and "ff" gives 240/255 +
    // 15/255, which is 1.
    components[i] += static_cast<float>(16 * *high) / 255.0f;
    components[i] += static_cast<float>(*low) / 255.0f;
  }
  return components;
}

}  // namespace kel_parsers
