// UTF-8 validation and Unicode whitespace for the line grammars.
#include "text.hpp"

#include <cstdint>
#include <cstring>

namespace obj::text {
namespace {

// Continuation bytes have the top bits 10, so the range is 0x80 to 0xBF.
constexpr bool is_continuation(unsigned char byte) noexcept {
  return (byte & 0xC0U) == 0x80U;
}

constexpr bool is_ascii_whitespace(unsigned char byte) noexcept {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

}  // namespace

// Skips ASCII in blocks, then checks one multi-byte character per round of the outer loop. An
// empty text is valid.
bool is_valid_utf8(std::string_view bytes) noexcept {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    // OBJ text is almost always ASCII: test eight bytes at a time.
    while (i + 8 <= size) {
      std::uint64_t word = 0;
      // memcpy reads the word at any alignment, and byte order does not matter because the mask is
      // the same in every byte.
      std::memcpy(&word, data + i, sizeof word);
      // Up to seven ASCII bytes may precede the one that set a high bit; the single-byte step
      // below walks over them.
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    // The block loop may have used up the text, as with exactly eight ASCII bytes, and data[i]
    // would then be out of range.
    if (i >= size) break;
    const unsigned char lead = data[i];
    if (lead < 0x80U) {
      ++i;
      continue;
    }
    // Second-byte ranges exclude overlong forms, surrogates and values beyond U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80U;
    unsigned char high = 0xBFU;
    if (lead >= 0xC2U && lead <= 0xDFU) {
      length = 2;
    } else if (lead == 0xE0U) {
      length = 3;
      // E0 A0 80 is U+0800, the first character that needs three bytes.
      low = 0xA0U;
    } else if (lead == 0xEDU) {
      length = 3;
      // ED 9F BF is U+D7FF, the last character before the surrogates.
      high = 0x9FU;
    } else if (lead >= 0xE1U && lead <= 0xEFU) {
      length = 3;
    } else if (lead == 0xF0U) {
      length = 4;
      // F0 90 80 80 is U+10000, the first character that needs four bytes.
      low = 0x90U;
    } else if (lead >= 0xF1U && lead <= 0xF3U) {
      length = 4;
    } else if (lead == 0xF4U) {
      length = 4;
      // F4 8F BF BF is U+10FFFF, the last code point.
      high = 0x8FU;
    } else {
      // Reached by a stray continuation byte, by C0 and C1, and by F5 to FF, none of which can
      // start a character.
      return false;
    }
    // Must come before the reads at i + 1 and beyond; a character cut off at the end is invalid.
    if (size - i < length) return false;
    if (data[i + 1] < low || data[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (!is_continuation(data[i + k])) return false;
    }
    i += length;
  }
  return true;
}

std::size_t leading_whitespace_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80U) return is_ascii_whitespace(lead) ? 1 : 0;
  if (lead == 0xC2U && text.size() >= 2) {
    return byte(1) == 0x85U || byte(1) == 0xA0U ? 2 : 0;  // U+0085, U+00A0
  }
  // Every remaining whitespace character is three bytes long.
  if (text.size() < 3) return 0;
  const unsigned char second = byte(1);
  const unsigned char third = byte(2);
  if (lead == 0xE1U) return second == 0x9AU && third == 0x80U ? 3 : 0;  // U+1680
  if (lead == 0xE3U) return second == 0x80U && third == 0x80U ? 3 : 0;  // U+3000
  if (lead != 0xE2U) return 0;
  // The first range stops at 8A, so U+200B (E2 80 8B), the zero-width space, does not count as
  // whitespace.
  if (second == 0x80U) {
    // U+2000 to U+200A, U+2028, U+2029, U+202F
    const bool space =
        (third >= 0x80U && third <= 0x8AU) || third == 0xA8U || third == 0xA9U || third == 0xAFU;
    return space ? 3 : 0;
  }
  return second == 0x81U && third == 0x9FU ? 3 : 0;  // U+205F
}

std::size_t first_character_length(std::string_view text) noexcept {
  if (text.empty()) return 0;
  std::size_t length = 1;
  // The length comes from counting continuation bytes, not from the lead byte, which is why the
  // text must be valid.
  while (length < text.size() && is_continuation(static_cast<unsigned char>(text[length]))) {
    ++length;
  }
  return length;
}

std::string_view trim_start(std::string_view text) noexcept {
  while (const std::size_t length = leading_whitespace_length(text)) text.remove_prefix(length);
  return text;
}

std::string_view trim(std::string_view text) noexcept {
  text = trim_start(text);
  while (!text.empty()) {
    // Step back to the start of the last character; valid UTF-8 has at most three
    // continuation bytes.
    std::size_t start = text.size() - 1;
    // For "a" followed by U+3000 (E3 80 80), start moves from 3 back to 1 and `last` is the whole
    // three-byte space.
    while (start > 0 && text.size() - start < 4 &&
           is_continuation(static_cast<unsigned char>(text[start]))) {
      --start;
    }
    const std::string_view last = text.substr(start);
    // The whitespace must fill `last` completely. A space followed by a stray continuation byte
    // gives 1 against 2, so nothing is cut there.
    if (leading_whitespace_length(last) != last.size()) break;
    text.remove_suffix(last.size());
  }
  return text;
}

// Tokens are views into the line given to the constructor, so its characters must outlive them.
std::optional<std::string_view> Tokens::next() noexcept {
  rest_ = trim_start(rest_);
  if (rest_.empty()) return std::nullopt;
  std::size_t end = 0;
  while (end < rest_.size()) {
    const auto byte = static_cast<unsigned char>(rest_[end]);
    if (byte < 0x80U) {
      if (is_ascii_whitespace(byte)) break;
      ++end;
    } else if (leading_whitespace_length(rest_.substr(end)) != 0) {
      break;
    } else {
      // Stepping one byte is enough inside a longer character: no continuation byte can start a
      // whitespace sequence, so the token is not split there.
      ++end;
    }
  }
  // `end` is at least 1, because trim_start removed the whitespace and something was left.
  const std::string_view token = rest_.substr(0, end);
  rest_.remove_prefix(end);
  return token;
}

}  // namespace obj::text
