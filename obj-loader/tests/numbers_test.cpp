// Number texts: what counts as a number in coordinates, colours, face references and "illum".
#include "numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "test_support.hpp"

namespace obj {
namespace {

// Fixes which texts the number parsers accept and what value they give. The typed suite runs each
// floating-point test once for float and once for double, through parse_float; the plain tests
// cover parse_signed and parse_byte. The parsers must use the whole token, so the lists of refused
// texts matter as much as the accepted ones.
template <class F>
class FloatText : public ::testing::Test {};
TYPED_TEST_SUITE(FloatText, testing::FloatTypes);

struct FloatCase {
  std::string_view text;
  double value;
};

TYPED_TEST(FloatText, AcceptsDecimalTextWithSignExponentAndSpecialWords) {
  using F = TypeParam;
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Magnitudes out of range are not errors: 1e-400 becomes zero and 1e400 infinity, even for
  // double.
  const FloatCase cases[] = {
      {"1", 1.0},          {"+1.5", 1.5}, {"-2", -2.0},    {"1e3", 1000.0}, {"1E-2", 0.01},
      {"2.5e+1", 25.0},    {".5", 0.5},   {"5.", 5.0},     {"-0", -0.0},    {"inf", inf},
      {"-Infinity", -inf}, {"+INF", inf}, {"1e-400", 0.0}, {"1e400", inf},  {"-1e400", -inf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = numbers::parse_float<F>(c.text);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(*parsed, static_cast<F>(c.value));
    // Zero and negative zero compare equal, so the sign of "-0" needs its own check.
    EXPECT_EQ(std::signbit(*parsed), std::signbit(c.value));
  }
  // NaN is unequal even to itself, so these texts cannot go into the table above.
  for (const std::string_view nan : {"nan", "NaN", "-nan"}) {
    const auto parsed = numbers::parse_float<F>(nan);
    ASSERT_TRUE(parsed.has_value()) << nan;
    EXPECT_TRUE(std::isnan(*parsed));
  }
}

TYPED_TEST(FloatText, TakesTheNearestValueOfItsOwnType) {
  using F = TypeParam;
  EXPECT_EQ(numbers::parse_float<F>("0.1"), static_cast<F>(0.1L));
  // The largest float is about 3.4e38, so 1e39 overflows there but stays finite as a double.
  EXPECT_EQ(numbers::parse_float<F>("1e39"), static_cast<F>(1e39));  // float: infinity
}

TYPED_TEST(FloatText, RejectsAnythingElseInTheToken) {
  using F = TypeParam;
  // The last text is a digit outside ASCII, U+0661 in UTF-8, and does not count as a number.
  for (const std::string_view text :
       {"", "+", "-", ".", "1,5", "1.0x", "0x10", "nan(1)", "+-1", "--1", "1e", "e5", "1e+",
        "infinit", "infinityy", "1_000", "\xd9\xa1"}) {
    EXPECT_FALSE(numbers::parse_float<F>(text).has_value()) << text;
  }
}

TEST(IntegerText, SignedReadsAnOptionalSignAndDigitsWithinRange) {
  EXPECT_EQ(numbers::parse_signed("17"), 17);
  EXPECT_EQ(numbers::parse_signed("+17"), 17);
  EXPECT_EQ(numbers::parse_signed("-17"), -17);
  EXPECT_EQ(numbers::parse_signed("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  // The minimum has a magnitude one above the maximum, so its digits are valid only with the minus
  // sign; without it the same digits are refused below.
  EXPECT_EQ(numbers::parse_signed("-9223372036854775808"),
            std::numeric_limits<std::int64_t>::min());
  for (const std::string_view text :
       {"", "+", "-", "+-1", "-+1", "1.0", "1e2", "x", "9223372036854775808", " 1", "1 "}) {
    EXPECT_FALSE(numbers::parse_signed(text).has_value()) << text;
  }
}

TEST(IntegerText, ByteReadsZeroTo255WithAnOptionalPlus) {
  EXPECT_EQ(numbers::parse_byte("0"), 0);
  EXPECT_EQ(numbers::parse_byte("+2"), 2);
  EXPECT_EQ(numbers::parse_byte("255"), 255);
  // "-0" is refused although its value would fit: a byte takes no minus sign at all.
  for (const std::string_view text : {"256", "300", "-1", "-0", "", "+", "2.0", "x"}) {
    EXPECT_FALSE(numbers::parse_byte(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace obj
