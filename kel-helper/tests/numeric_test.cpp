/*
 * Checks integer helpers at the ends of their ranges, where plain arithmetic would wrap or
 * overflow: a result that does not fit comes back as nullopt, and a distance between signed values
 * comes back unsigned.
 */
#include "kel_helper/numeric.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace kel_helper {
namespace {

constexpr auto u64_max = std::numeric_limits<std::uint64_t>::max();
constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();

TEST(Numeric, CheckedArithmeticReportsOverflow) {
  EXPECT_EQ(checked_mul(3, 4), 12u);
  EXPECT_EQ(checked_mul(u64_max, 2), std::nullopt);
  // A zero factor can't overflow, however large the other one is.
  EXPECT_EQ(checked_mul(u64_max, 0), 0u);
  EXPECT_EQ(checked_add(u64_max, 0), u64_max);
  EXPECT_EQ(checked_add(u64_max, 1), std::nullopt);
}

TEST(Numeric, AbsDiffIsExactAcrossTheWholeRange) {
  EXPECT_EQ(abs_diff(3, 5), 2u);
  EXPECT_EQ(abs_diff(5, 3), 2u);
  // The distance is (2^63 - 1) + 2^63 = 2^64 - 1, which fits only the unsigned type; signed
  // subtraction would overflow.
  EXPECT_EQ(abs_diff(i64_max, i64_min), u64_max);
  EXPECT_EQ(abs_diff(i64_min, i64_max), u64_max);
}

TEST(Numeric, ReserveHintIsCapped) {
  std::vector<double> values;
  // Passing this count straight to vector::reserve would throw length_error.
  reserve_hint(values, u64_max);
  EXPECT_LE(values.capacity() * sizeof(double), reservation_byte_cap);
  EXPECT_GT(values.capacity(), 0u);
  reserve_hint(values, 3);
  EXPECT_GE(values.capacity(), 3u);
}

TEST(Numeric, VecIntoPairNeedsExactlyTwo) {
  EXPECT_EQ(vec_into_pair({4, 7}), (std::pair<std::uint64_t, std::uint64_t>{4, 7}));
  EXPECT_EQ(vec_into_pair({4}), std::nullopt);
  EXPECT_EQ(vec_into_pair({1, 2, 3}), std::nullopt);
  EXPECT_EQ(vec_into_pair({}), std::nullopt);
}

}  // namespace
}  // namespace kel_helper
