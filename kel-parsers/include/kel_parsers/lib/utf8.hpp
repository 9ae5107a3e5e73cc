// UTF-8 checks for the byte texts that readers take from files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kel_parsers {

struct Utf8Error {
  std::size_t valid_up_to = 0;
  // Length of the invalid sequence; none when the text ends inside a sequence.
  std::optional<std::size_t> error_len;
  bool operator==(const Utf8Error&) const = default;
};

// A byte inside a character's sequence rather than at its start: a text cut before it would cut
// the character.
constexpr bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The first error of the text, none when it is valid UTF-8.
std::optional<Utf8Error> utf8_error(std::string_view bytes);
inline bool is_valid_utf8(std::string_view bytes) {
  return !utf8_error(bytes).has_value();
}

// "invalid utf-8 sequence of 1 bytes from index 3" or "incomplete utf-8 byte sequence from
// index 3".
std::string display_text(const Utf8Error& error);

// The bytes as a text when they are valid UTF-8; none otherwise.
std::optional<std::string> utf8_text(std::string_view bytes);

// The text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A character and the bytes its UTF-8 sequence takes.
struct Utf8Char {
  char32_t code = 0;
  std::size_t width = 0;
};

// The character at the start of the bytes; none when they do not start with a valid sequence,
// one cut short by their end included.
std::optional<Utf8Char> first_utf8_char(std::string_view bytes);

// Appends the UTF-8 sequence of `code`, a Unicode scalar value.
void append_utf8(std::string& out, char32_t code);

// The code points with the Unicode property White_Space.
bool is_unicode_whitespace(char32_t c);

// The text without the characters of Unicode white space at its start and end; the text must be
// valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// The longest prefix of at most max_bytes that does not cut a character of valid UTF-8.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace kel_parsers
