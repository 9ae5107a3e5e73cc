/*
 * Compares float_text output with exact strings: no exponent at any size, no trailing ".0", and
 * names for NaN and the infinities.
 */
#include "kel_helper/float_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kel_helper {
namespace {

TEST(FloatText, WritesTheShortestPositionalForm) {
  const std::pair<double, std::string> cases[] = {
      {2.0, "2"},
      {0.5, "0.5"},
      {1e-7, "0.0000001"},
      {-3.25, "-3.25"},
      {1e21, "1000000000000000000000"},
      {0.1, "0.1"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // Only the texts are compared, so the NaN row works although NaN never equals itself.
  for (const auto& [value, text] : cases) EXPECT_EQ(float_text(value), text);
}

TEST(FloatText, ThirtyTwoBitValuesUseTheirOwnShortestDigits) {
  EXPECT_EQ(float_text(0.1f), "0.1");
  // Widened to double first, this value would need more digits, 0.5019607843137255.
  EXPECT_EQ(float_text(128.0f / 255.0f), "0.5019608");
  EXPECT_EQ(float_text(1.0f), "1");
}

// The value is about 4.9e-324, so its one significant digit sits 324 places after the point.
TEST(FloatText, TheSmallestSubnormalFits) {
  const auto text = float_text(std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(text.substr(0, 2), "0.");
  EXPECT_EQ(text.back(), '5');
}

}  // namespace
}  // namespace kel_helper
