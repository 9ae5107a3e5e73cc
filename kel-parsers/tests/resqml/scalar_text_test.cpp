// Number and boolean texts: what each value kind accepts and the texts of its failures.
#include "kel_parsers/resqml/scalar_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kel_parsers::resqml {
namespace {

// Flattens a parse result to one text, so that a table can list values and failures side by side;
// the "error: " prefix keeps a message from passing for a value. Booleans need their own branch
// because std::to_string would print them as 1 or 0. An 8-bit value is promoted to int there, so
// 255 prints as digits and not as a character.
template <class T>
std::string scalar_outcome(const std::expected<T, XmlReadError>& result) {
  if (!result) return "error: " + result.error().message;
  if constexpr (std::is_same_v<T, bool>) return *result ? "true" : "false";
  return std::to_string(*result);
}

struct Case {
  std::string text;
  std::string expected;
};

// The largest value is 2^64 - 1, and one more overflows. A minus sign counts as a bad digit even
// in "-0", whose value would fit. "&#49;" is the XML reference for the digit 1: the parser takes
// text as it stands and resolves no references.
TEST(ScalarText, CountsAreUnsignedDecimalsWithAnOptionalPlus) {
  const Case cases[] = {
      {"0", "0"},
      {"+12", "12"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "error: number too large to fit in target type"},
      {"-1", "error: invalid digit found in string"},
      {"-0", "error: invalid digit found in string"},
      {"", "error: cannot parse integer from empty string"},
      {"+", "error: invalid digit found in string"},
      {"1 2", "error: invalid digit found in string"},
      {"0x1F", "error: invalid digit found in string"},
      {"1.5", "error: invalid digit found in string"},
      {"&#49;", "error: invalid digit found in string"},
  };
  for (const auto& c : cases) EXPECT_EQ(scalar_outcome(parse_u64(c.text)), c.expected) << c.text;
}

// The lowest value has a magnitude one above the highest, so reading the digits as a positive
// number and negating it afterwards would lose it. Overflow is reported by direction, too large or
// too small.
TEST(ScalarText, SignedIntegersCoverTheWholeRange) {
  const Case cases[] = {
      {"-3", "-3"},
      {"+7", "7"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "error: number too large to fit in target type"},
      {"-9223372036854775809", "error: number too small to fit in target type"},
      {"-", "error: invalid digit found in string"},
      {"3.0", "error: invalid digit found in string"},
      {"", "error: cannot parse integer from empty string"},
  };
  for (const auto& c : cases) EXPECT_EQ(scalar_outcome(parse_i64(c.text)), c.expected) << c.text;
}

TEST(ScalarText, NarrowIntegersStopAtTheirWidth) {
  EXPECT_EQ(scalar_outcome(parse_u16("65535")), "65535");
  EXPECT_EQ(scalar_outcome(parse_u16("+2154")), "2154");
  EXPECT_EQ(scalar_outcome(parse_u16("65536")), "error: number too large to fit in target type");
  EXPECT_EQ(scalar_outcome(parse_u8("255")), "255");
  EXPECT_EQ(scalar_outcome(parse_u8("256")), "error: number too large to fit in target type");
}

TEST(ScalarText, FloatsAcceptDecimalExponentAndSpecialWords) {
  EXPECT_EQ(*parse_f64("1e3"), 1000.0);
  EXPECT_EQ(*parse_f64("-999.25"), -999.25);
  EXPECT_EQ(*parse_f64("+.5"), 0.5);
  EXPECT_EQ(*parse_f64("1."), 1.0);
  EXPECT_EQ(*parse_f64("1E-2"), 0.01);
  EXPECT_EQ(*parse_f64("-Infinity"), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(*parse_f64("inf"), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan(*parse_f64("NaN")));
  EXPECT_TRUE(std::isnan(*parse_f64("-nan")));
  // Out-of-range exponents are no errors: too large gives infinity, too small gives zero. The
  // comparison with 0.0 holds for either sign of zero.
  EXPECT_EQ(*parse_f64("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(*parse_f64("-1e-400"), 0.0);
}

TEST(ScalarText, MalformedFloatsFail) {
  EXPECT_EQ(parse_f64("").error().message, "cannot parse float from empty string");
  // The whole text must be a number: "infinit" fails although it starts with the accepted "inf",
  // and spaces are not trimmed.
  for (const std::string text :
       {".", "+", "e5", "1e", "1e+", " 1", "1 ", "0x10", "1,5", "infinit", "1.2.3", "--1"}) {
    EXPECT_EQ(parse_f64(text).error().message, "invalid float literal") << text;
  }
}

TEST(ScalarText, BooleansAcceptTheListedSpellingsOnly) {
  for (const std::string text : {"true", "1", "True", "TRUE", "t", "Yes", "YES", "yes", "y"}) {
    EXPECT_EQ(scalar_outcome(parse_boolean(text)), "true") << text;
  }
  for (const std::string text : {"false", "0", "False", "FALSE", "f", "No", "NO", "no", "n"}) {
    EXPECT_EQ(scalar_outcome(parse_boolean(text)), "false") << text;
  }
  // Case is not folded in general: "t" and "TRUE" pass, "T" and "tRUE" do not.
  for (const std::string text : {"tRUE", "T", "", "on", "0.0", "yess", " true"}) {
    EXPECT_EQ(parse_boolean(text).error().message, "Invalid boolean value '" + text + "'");
  }
}

}  // namespace
}  // namespace kel_parsers::resqml
