// UTF-8 checks and their error texts.
#include "kel_parsers/lib/utf8.hpp"

#include <gtest/gtest.h>

namespace kel_parsers {
namespace {

struct Utf8Case {
  std::string_view bytes;
  std::optional<Utf8Error> error;
};

TEST(Utf8, FindsTheFirstBadSequenceWithItsLength) {
  const std::vector<Utf8Case> cases = {
      {"plain", std::nullopt},         {"K\xC3\xB6ln", std::nullopt},
      {"ab\xFF", Utf8Error{2, 1}},     {"a\xE2\x82", Utf8Error{1, std::nullopt}},
      {"a\xE2\x82x", Utf8Error{1, 2}}, {"\xED\xA0\x80", Utf8Error{0, 1}},  // a surrogate
      {"\xC0\xAF", Utf8Error{0, 1}},                                       // overlong
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_error(c.bytes), c.error) << c.bytes;
}

TEST(Utf8, ErrorTextsNameLengthAndIndex) {
  EXPECT_EQ(display_text(Utf8Error{3, 1}), "invalid utf-8 sequence of 1 bytes from index 3");
  EXPECT_EQ(display_text(Utf8Error{5, std::nullopt}),
            "incomplete utf-8 byte sequence from index 5");
}

TEST(Utf8, LossyConversionReplacesBadBytes) {
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Utf8, PrefixNeverCutsACharacter) {
  EXPECT_EQ(utf8_prefix("a\xC3\xB6", 2), "a");
  EXPECT_EQ(utf8_prefix("a\xC3\xB6", 3), "a\xC3\xB6");
  EXPECT_EQ(utf8_prefix("abc", 2), "ab");
}

// The first and last code points of each sequence length, with their bytes worked out by hand
// from the encoding's bit layout; each also decodes back to itself.
TEST(Utf8, EncodesTheBoundsOfEachSequenceLength) {
  const std::pair<char32_t, std::string_view> cases[] = {
      {U'\x7F', "\x7F"},
      {U'\x80', "\xC2\x80"},
      {U'\x7FF', "\xDF\xBF"},
      {U'\x800', "\xE0\xA0\x80"},
      {U'\xFFFD', "\xEF\xBF\xBD"},
      {U'\x10000', "\xF0\x90\x80\x80"},
      {U'\x10FFFF', "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [code, bytes] : cases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(code));
    std::string out = "a";
    append_utf8(out, code);
    EXPECT_EQ(out, "a" + std::string(bytes));
    const std::optional<Utf8Char> decoded = first_utf8_char(bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->code, code);
    EXPECT_EQ(decoded->width, bytes.size());
  }
}

}  // namespace
}  // namespace kel_parsers
