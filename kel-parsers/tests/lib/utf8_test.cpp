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

}  // namespace
}  // namespace kel_parsers
