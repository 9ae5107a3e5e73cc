// UUID texts: the four accepted forms, and a reason for every text that is none of them.
#include "kel_parsers/resqml/uuid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace kel_parsers::resqml {
namespace {

// Turns UUID text into bytes and back. Parsing first tries a strict reader that picks the form
// from the text's length alone and answers only yes or no. When that fails, a second scan of the
// same text works out which message to return, so accepted texts never pay for the diagnosis.
// Formatting writes the hyphenated form in lower case, whichever form was parsed.
constexpr std::string_view kUrnPrefix = "urn:uuid:";
constexpr std::size_t kSimpleLength = 32;
constexpr std::size_t kHyphenatedLength = 36;
// Follows from the group lengths below: 8, then 8 + 1 + 4 = 13, 18 and 23. The strict reader uses
// these positions and the diagnosis uses the lengths, so the two tables must change together.
constexpr std::array<std::size_t, 4> kHyphenPositions{8, 13, 18, 23};
constexpr std::array<std::size_t, 5> kGroupLengths{8, 4, 4, 4, 12};

std::optional<std::uint8_t> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// Reads 32 hexadecimal digits, skipping hyphens only where `hyphenated` puts them.
std::optional<Uuid> read_digits(std::string_view text, bool hyphenated) {
  Uuid uuid;
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated &&
        std::find(kHyphenPositions.begin(), kHyphenPositions.end(), i) != kHyphenPositions.end()) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const auto value = hex_value(text[i]);
    // The bound on `digit` keeps the byte index below 16 whatever the length of the text.
    if (!value || digit >= 32) return std::nullopt;
    // The first digit of a pair moves to the high half when the second arrives: "a7" gives 0x0a,
    // then 0xa7.
    uuid.bytes[digit / 2] = static_cast<std::uint8_t>(uuid.bytes[digit / 2] << 4 | *value);
    ++digit;
  }
  if (digit != 32) return std::nullopt;
  return uuid;
}

// The accepted lengths, 32, 36, 38 and 45, all differ, so the size settles the form before any
// character is read. The prefix must match in case too.
std::optional<Uuid> read_accepted_form(std::string_view text) {
  switch (text.size()) {
    case kSimpleLength:
      return read_digits(text, false);
    case kHyphenatedLength:
      return read_digits(text, true);
    case kHyphenatedLength + 2:
      if (text.front() != '{' || text.back() != '}') return std::nullopt;
      return read_digits(text.substr(1, kHyphenatedLength), true);
    case kHyphenatedLength + kUrnPrefix.size():
      if (!text.starts_with(kUrnPrefix)) return std::nullopt;
      return read_digits(text.substr(kUrnPrefix.size()), true);
    default:
      return std::nullopt;
  }
}

// The bytes of the character that starts at `at`, as far as the text holds them.
std::string_view character_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  // `substr` stops at the end of the text, so a character cut short there yields fewer bytes
  // instead of reading past it.
  return text.substr(at, length);
}

// Expects a text that read_accepted_form refused. Checks run in a fixed order: characters, then
// overall length or number of groups, then the length of each group; the first failure is the one
// reported.
std::string failure_reason(std::string_view text) {
  std::string_view body = text;
  std::size_t offset = 0;
  bool simple = true;
  // The size test comes first because `front` and `back` need a text that is not empty.
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    body = text.substr(1, text.size() - 2);
    offset = 1;
    simple = false;
  } else if (text.starts_with(kUrnPrefix)) {
    body = text.substr(kUrnPrefix.size());
    offset = kUrnPrefix.size();
    simple = false;
  }

  std::size_t hyphens = 0;
  std::array<std::size_t, 4> hyphen_at{};
  for (std::size_t i = 0; i < body.size();) {
    const auto character = character_at(body, i);
    if (character.size() == 1 && character[0] == '-') {
      // Hyphens past the fourth are counted for the message but not stored, which keeps the write
      // inside the array.
      if (hyphens < hyphen_at.size()) hyphen_at[hyphens] = i;
      ++hyphens;
    } else if (character.size() > 1 || !hex_value(character[0])) {
      // The position counts bytes from 1 in the whole text, wrapper included: a bad character
      // right after "{" has i = 0 and offset = 1, and is reported at 2.
      return fmt::format(
          "invalid character: expected an optional prefix of `urn:uuid:` followed by "
          "[0-9a-zA-Z], found `{}` at {}",
          character, i + offset + 1);
    }
    i += character.size();
  }

  // Without a wrapper or hyphens only the length can be wrong, as 32 hexadecimal digits would have
  // been accepted. Empty text ends here with length 0.
  if (hyphens == 0 && simple) {
    return fmt::format("invalid length: expected length {} for simple format, found {}",
                       kSimpleLength, text.size());
  }
  if (hyphens != 4) return fmt::format("invalid group count: expected 5, found {}", hyphens + 1);

  std::size_t group_start = 0;
  for (std::size_t group = 0; group < kGroupLengths.size(); ++group) {
    // The last group has no hyphen after it and runs to the end of the body. Adjacent hyphens give
    // a group of length 0.
    const std::size_t group_end = group < hyphen_at.size() ? hyphen_at[group] : body.size();
    const std::size_t length = group_end - group_start;
    if (length != kGroupLengths[group]) {
      return fmt::format("invalid group length in group {}: expected {}, found {}", group,
                         kGroupLengths[group], length);
    }
    group_start = group_end + 1;
  }
  // Five well-formed groups inside a wrapper the accepted forms do not allow.
  return fmt::format("invalid length: expected length {} for simple format, found {}",
                     kSimpleLength, text.size());
}

}  // namespace

std::string Uuid::to_string() const {
  std::string text;
  text.reserve(kHyphenatedLength);
  constexpr std::string_view kDigits = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Bytes 4, 6, 8 and 10 start the second to fifth groups, at two digits a byte.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

std::expected<Uuid, std::string> parse_uuid(std::string_view text) {
  if (const auto uuid = read_accepted_form(text)) return *uuid;
  return std::unexpected(failure_reason(text));
}

}  // namespace kel_parsers::resqml
