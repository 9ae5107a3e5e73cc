// Hexadecimal text of raw bytes.
#include "hex_text.hpp"

#include <fmt/format.h>

#include <charconv>

namespace kel_testing {

// Turns bytes into hexadecimal text and back, two digits for each byte. The leading zero, as in
// "0a", keeps the pairs aligned for from_hex.
std::string to_hex(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char byte : bytes) text += fmt::format("{:02x}", byte);
  return text;
}

std::optional<std::string> from_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    // Parsing "1g" succeeds with the value 1 but stops after one character, so the end has to be
    // checked too.
    if (error != std::errc{} || end != text.data() + i + 2) return std::nullopt;
    bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

}  // namespace kel_testing
