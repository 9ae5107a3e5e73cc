// Decoding of the 3200-byte textual headers (ASCII or EBCDIC) to UTF-8 text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "segy/layout.hpp"

namespace segy {

inline constexpr std::size_t kTextLineLength = 80;

std::uint8_t ebcdic_to_latin1(std::uint8_t byte);

// Whether a byte is the letter C in ASCII or in EBCDIC; the tape-label test uses it.
bool counts_as_letter_c(std::uint8_t byte);

// ASCII text (printable characters, line breaks, tabs, NUL padding) is taken as it stands;
// anything else is translated from EBCDIC and cut at its first NUL. Invalid UTF-8 becomes
// U+FFFD.
std::string decode_text_header(std::span<const std::byte> block);

// Whether a decoded header holds the stanza ((SEG: EndText)) that closes a variable number of
// extended textual headers; case and blanks inside the stanza do not matter.
bool holds_end_text_stanza(std::string_view text);

// Consecutive runs of `characters_per_line` characters (not bytes); the last may be shorter.
std::vector<std::string> split_text_lines(std::string_view text,
                                          std::size_t characters_per_line = kTextLineLength);

}  // namespace segy
