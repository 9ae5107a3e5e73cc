/*
 * Checks comparisons that allow a fixed absolute tolerance, and the trace events they emit. A
 * table drives approx_ge, approx_eq and approx_le together; approx_eq holds only when the
 * one-sided test passes in both directions. The event test attaches a capture first, since events
 * without a recorder are dropped.
 */
#include "kel_helper/floats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kel_helper/tracing.hpp"

namespace kel_helper::floats {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

struct Case {
  double a;
  double b;
  bool ge;
  bool eq;
};

TEST(TolerantFloats, ComparesWithTheAbsoluteToleranceAndRejectsNaN) {
  const Case cases[] = {
      {1.0, 1.0, true, true},
      {1.0, 1.0 + 1e-12, true, true},
      // 0 - t + t is not greater than 0: the boundary itself is outside.
      {0.0, tolerance, false, false},
      {tolerance, 0.0, true, false},
      {2.0, 1.0, true, false},
      {1.0, 2.0, false, false},
      {nan, 1.0, false, false},
      {1.0, nan, false, false},
      {nan, nan, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(approx_ge(c.a, c.b), c.ge);
    EXPECT_EQ(approx_eq(c.a, c.b), c.eq);
    // "Less or equal" must match "greater or equal" with the arguments swapped, NaN rows included.
    EXPECT_EQ(approx_le(c.a, c.b), approx_ge(c.b, c.a));
  }
}

TEST(TolerantFloats, ToleranceIsTenThousandMachineEpsilons) {
  EXPECT_EQ(tolerance, 10000 * std::numeric_limits<double>::epsilon());
  // 10000 is 625 * 2^4 and epsilon is 2^-52, which gives exactly 625 * 2^-48.
  EXPECT_EQ(tolerance, std::ldexp(625.0, -48));
}

TEST(TolerantFloats, EveryOneSidedTestEmitsItsDifference) {
  tracing::ScopedCapture capture;
  EXPECT_FALSE(approx_eq(1.0, 3.0));  // the first test fails: one event
  EXPECT_TRUE(approx_eq(0.5, 0.5));   // both tests run: two events
  const auto events = capture.events();
  // One event from the failed comparison plus two from the equal one; the diff is a - b, here 1 -
  // 3 = -2.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].level, tracing::Level::trace);
  EXPECT_EQ(events[0].target, "kel_helper::floats");
  EXPECT_EQ(events[0].message, "diff: -2, cmp: 0.000000000002220446049250313");
  EXPECT_EQ(events[1].message, "diff: 0, cmp: 0.000000000002220446049250313");
}

}  // namespace
}  // namespace kel_helper::floats
