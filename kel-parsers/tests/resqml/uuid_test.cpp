// UUID texts: the four accepted forms and the reasons given for others.
#include "kel_parsers/resqml/uuid.hpp"

#include <gtest/gtest.h>

namespace kel_parsers::resqml {
namespace {

// Lower case with hyphens, because to_string() must give back exactly this text.
constexpr std::string_view kHyphenated = "9dbb079e-c91d-11eb-9293-80e650222718";

TEST(Uuid, AllAcceptedFormsGiveTheSameValue) {
  const auto expected = parse_uuid(kHyphenated);
  ASSERT_TRUE(expected);
  EXPECT_EQ(expected->to_string(), kHyphenated);
  // Upper case, braces, the URN prefix and missing hyphens are compared as parsed values, so the
  // spelling of the input must leave no trace in the result.
  for (const std::string text :
       {"9DBB079E-C91D-11EB-9293-80E650222718", "{9dbb079e-c91d-11eb-9293-80e650222718}",
        "urn:uuid:9dbb079e-c91d-11eb-9293-80e650222718", "9dbb079ec91d11eb929380e650222718"}) {
    const auto parsed = parse_uuid(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, *expected) << text;
  }
}

// Characters are checked before lengths: "9dbb079é" is also too short, yet the character is what
// gets reported. Positions count from 1 and include an opening brace, so the x after the brace and
// 35 other characters is at 37. Groups count from 0, and the first wrong one is named: in
// "9dbb079-ec91d-..." group 1 is too long as well, but group 0 is reported. Text without hyphens
// is measured against the 32 digits of the simple form.
TEST(Uuid, EveryOtherShapeFailsWithAReason) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "invalid length: expected length 32 for simple format, found 0"},
      {"9dbb079e", "invalid length: expected length 32 for simple format, found 8"},
      {"9dbb079e-c91d-11eb-9293-80e65022271",
       "invalid group length in group 4: expected 12, found 11"},
      {"9dbb079-ec91d-11eb-9293-80e650222718",
       "invalid group length in group 0: expected 8, found 7"},
      {"9dbb079e-c91d-11eb-9293", "invalid group count: expected 5, found 4"},
      {"9dbb079g-c91d-11eb-9293-80e650222718",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-zA-Z], "
       "found `g` at 8"},
      {"{9dbb079e-c91d-11eb-9293-80e65022271x}",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-zA-Z], "
       "found `x` at 37"},
      {" 9dbb079e-c91d-11eb-9293-80e650222718",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-zA-Z], "
       "found ` ` at 1"},
      {"9dbb079é",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by "
       "[0-9a-zA-Z], found `é` at 8"},
  };
  for (const auto& [text, reason] : cases) {
    const auto parsed = parse_uuid(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), reason) << text;
  }
}

}  // namespace
}  // namespace kel_parsers::resqml
