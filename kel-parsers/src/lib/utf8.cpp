// UTF-8 validation with the position and length of the first bad sequence.
#include "kel_parsers/lib/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

namespace kel_parsers {
namespace {

// Width of the sequence a lead byte starts; 0 for bytes that cannot start one.
std::size_t sequence_width(unsigned char lead) {
  // The bytes left with width 0 are continuation bytes, 0xC0 and 0xC1, which could only start
  // overlong forms, and 0xF5 upwards, which would lie above U+10FFFF.
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Allowed range of the second byte, which excludes overlong forms, surrogates and values above
// U+10FFFF.
bool second_byte_ok(unsigned char lead, unsigned char second) {
  // The limits follow from the smallest and largest code points allowed: E0 A0 80 is U+0800, the
  // first to need three bytes; ED 9F BF is U+D7FF, the last before the surrogates; F0 90 80 80 is
  // U+10000; F4 8F BF BF is U+10FFFF.
  switch (lead) {
    case 0xE0:
      return second >= 0xA0 && second <= 0xBF;
    case 0xED:
      return second >= 0x80 && second <= 0x9F;
    case 0xF0:
      return second >= 0x90 && second <= 0xBF;
    case 0xF4:
      return second >= 0x80 && second <= 0x8F;
    default:
      return is_utf8_continuation(second);
  }
}

// Length of the valid sequence at `at`, or the error there.
std::variant<std::size_t, Utf8Error> sequence_at(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const std::size_t width = sequence_width(byte(0));
  if (width == 0) return Utf8Error{at, 1};
  for (std::size_t i = 1; i < width; ++i) {
    // Tested before the byte is read. No length means that the text ended inside a sequence that
    // was good so far, as with E2 82 at the end.
    if (at + i >= bytes.size()) return Utf8Error{at, std::nullopt};
    const bool ok = i == 1 ? second_byte_ok(byte(0), byte(1)) : is_utf8_continuation(byte(i));
    // The length counts the good bytes before the bad one and leaves that one out, since it may
    // start a sequence of its own: E2 28 gives length 1, and 28 is read again as "(".
    if (!ok) return Utf8Error{at, i};
  }
  return width;
}

// The code point of the valid sequence of `width` bytes at the start of `bytes`.
char32_t decode(std::string_view bytes, std::size_t width) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  if (width == 1) return byte(0);
  // The shift leaves the payload bits of the lead byte: mask 0x1F for two bytes, 0x0F for three,
  // 0x07 for four. For E2 82 AC the value grows from 2 to 0x82 to 0x20AC.
  char32_t c = byte(0) & (0x7F >> width);
  for (std::size_t i = 1; i < width; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

}  // namespace

std::optional<Utf8Error> utf8_error(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const auto step = sequence_at(bytes, at);
    // Everything before this position has passed, so the error's position is also the length of
    // the valid part.
    if (const auto* error = std::get_if<Utf8Error>(&step)) return *error;
    at += std::get<std::size_t>(step);
  }
  return std::nullopt;
}

std::string display_text(const Utf8Error& error) {
  if (error.error_len) {
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error.error_len,
                       error.valid_up_to);
  }
  return fmt::format("incomplete utf-8 byte sequence from index {}", error.valid_up_to);
}

std::optional<std::string> utf8_text(std::string_view bytes) {
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return std::string(bytes);
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // Only a starting size: a single bad byte becomes three bytes, so the result can grow longer
  // than the input.
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      out.push_back(bytes[at++]);
      continue;
    }
    const auto step = sequence_at(bytes, at);
    if (const auto* width = std::get_if<std::size_t>(&step)) {
      out.append(bytes.substr(at, *width));
      at += *width;
    } else {
      // These three bytes are U+FFFD, the replacement character.
      out.append("\xEF\xBF\xBD");
      const auto& error = std::get<Utf8Error>(step);
      // An incomplete sequence at the end has no length and takes all remaining bytes, so E2 82
      // there becomes one replacement character, not two.
      at += error.error_len.value_or(bytes.size() - at);
    }
  }
  return out;
}

std::optional<Utf8Char> first_utf8_char(std::string_view bytes) {
  // sequence_at reads its first byte without a check, so empty input has to be turned away first.
  if (bytes.empty()) return std::nullopt;
  const auto step = sequence_at(bytes, 0);
  const auto* width = std::get_if<std::size_t>(&step);
  if (width == nullptr) return std::nullopt;
  return Utf8Char{decode(bytes, *width), *width};
}

// The code must be a Unicode scalar value, which is not checked here.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | code >> 6));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    // The shift binds tighter than the |. U+20AC gives 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, that
    // is E2 82 AC.
    out.push_back(static_cast<char>(0xE0 | code >> 12));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | code >> 18));
    out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

bool is_unicode_whitespace(char32_t c) {
  switch (c) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return (c >= 0x09 && c <= 0x0D) || (c >= 0x2000 && c <= 0x200A);
  }
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (!text.empty()) {
    // A byte that cannot start a sequence counts as one byte wide, and the size test below keeps
    // decode from reading past the end of a cut-off sequence.
    const std::size_t width = std::max<std::size_t>(1, sequence_width(text.front()));
    if (width > text.size() || !is_unicode_whitespace(decode(text, width))) break;
    text.remove_prefix(width);
  }
  while (!text.empty()) {
    // The last character is found by stepping back from the last byte over continuation bytes to
    // its lead byte; for a final E3 80 80, U+3000, all three bytes then go at once.
    std::size_t start = text.size() - 1;
    while (start > 0 && is_utf8_continuation(text[start])) --start;
    if (!is_unicode_whitespace(decode(text.substr(start), text.size() - start))) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // The byte at the cut is the first one left out; while it is a continuation byte, the cut would
  // split a character. For 61 E2 82 AC and a limit of 3 the cut moves from 3 to 1 and leaves "a".
  std::size_t end = max_bytes;
  while (end > 0 && is_utf8_continuation(text[end])) --end;
  return text.substr(0, end);
}

}  // namespace kel_parsers
