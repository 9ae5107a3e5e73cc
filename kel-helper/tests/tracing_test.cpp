/*
 * Checks that events reach a recorder only while a ScopedCapture lives, and that each carries the
 * names of the spans open when it was emitted.
 */
#include "kel_helper/tracing.hpp"

#include <gtest/gtest.h>

namespace kel_helper::tracing {
namespace {

TEST(Tracing, EventsWithoutRecorderAreDropped) {
  // Holds only if no earlier test left a recorder attached.
  ASSERT_FALSE(enabled());
  event(Level::info, "test", "nobody listens {}", 1);
}

TEST(Tracing, CaptureSeesEventsWithTheirOpenSpans) {
  ScopedCapture capture;
  {
    Span outer("parse_file");
    Span inner("flush");
    event(Level::trace, "kel_helper::floats", "diff: {}", 0.5);
  }
  event(Level::warn, "other", "after");

  const auto events = capture.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].target, "kel_helper::floats");
  EXPECT_EQ(events[0].message, "diff: 0.5");
  // Span names are listed from the outermost to the innermost.
  EXPECT_EQ(events[0].spans, (std::vector<std::string>{"parse_file", "flush"}));
  EXPECT_TRUE(events[1].spans.empty());
}

TEST(Tracing, CaptureDetachesWhenDestroyed) {
  { ScopedCapture capture; }
  EXPECT_FALSE(enabled());
}

}  // namespace
}  // namespace kel_helper::tracing
