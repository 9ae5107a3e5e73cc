// The SFS state stack: nesting, the dimension an outermost head fixes, and vertex lookup.
#include "kel_parsers/sfs/state_machine.hpp"

#include <gtest/gtest.h>

#include "kel_helper/tracing.hpp"

namespace kel_parsers::sfs {
namespace {

using State = SfsGeometryState;

// Drives an SfsStateMachine by hand, the way nested geometry heads would: a dimension is set,
// states are pushed and popped, and the dimension is read back. The dimension has to be set before
// the first push and stays fixed until the outermost state is popped. The helper counts captured
// warnings by level, target and exact text, which lets a test tell an accepted dimension from one
// that was refused with a warning. A last test covers the separate lookup of vertex ids by
// position.
std::size_t warnings_saying(const kel_helper::tracing::ScopedCapture& capture,
                            std::string_view text) {
  std::size_t n = 0;
  for (const auto& event : capture.events()) {
    if (event.level == kel_helper::tracing::Level::warn &&
        event.target == "kel_parsers::sfs::sfs_factory" && event.message == text) {
      ++n;
    }
  }
  return n;
}

TEST(SfsStateMachine, PushesAndPopsInnermostFirst) {
  SfsStateMachine machine;
  EXPECT_FALSE(machine.current_state().has_value());
  machine.set_dimension(true);
  ASSERT_TRUE(machine.push_state(State::MultiPoint).has_value());
  ASSERT_TRUE(machine.push_state(State::Point).has_value());
  EXPECT_EQ(machine.current_state(), State::Point);
  EXPECT_EQ(machine.pop_state(), State::Point);
  // MultiPoint is still open after the inner pop, so the dimension has to survive it.
  EXPECT_EQ(machine.dimension(), Dimension::ThreeD);
  EXPECT_EQ(machine.pop_state(), State::MultiPoint);
  // The outermost geometry is closed: the next outermost head sets the dimension anew.
  EXPECT_EQ(machine.dimension(), Dimension::Unset);
  // Capturing starts only here, so the count below covers just the next head. A machine that kept
  // ThreeD after the last pop would warn and fail the test.
  kel_helper::tracing::ScopedCapture capture;
  machine.set_dimension(false);
  EXPECT_EQ(machine.dimension(), Dimension::TwoD);
  EXPECT_EQ(warnings_saying(capture, "cant change dimension for sub-geometry"), 0u);
}

TEST(SfsStateMachine, PoppingAnEmptyStackGivesNoStateAndKeepsTheDimension) {
  SfsStateMachine machine;
  machine.set_dimension(false);
  // An empty stack pops as the value NoState, while current_state() reports it as an empty
  // optional.
  EXPECT_EQ(machine.pop_state(), State::NoState);
  EXPECT_EQ(machine.dimension(), Dimension::TwoD);
}

TEST(SfsStateMachine, ANestedHeadOfTheOtherDimensionOnlyWarns) {
  kel_helper::tracing::ScopedCapture capture;
  SfsStateMachine machine;
  machine.set_dimension(true);
  ASSERT_TRUE(machine.push_state(State::MultiPoint).has_value());
  machine.set_dimension(false);
  machine.set_dimension(false);
  // This call agrees with the fixed 3D and adds no warning; the two calls before it disagree and
  // warn once each, hence 2.
  machine.set_dimension(true);
  EXPECT_EQ(machine.is_3d(), true);
  EXPECT_EQ(warnings_saying(capture, "cant change dimension for sub-geometry"), 2u);
}

TEST(SfsStateMachine, UseBeforeTheDimensionIsSetIsAnErrorNotAnAbort) {
  SfsStateMachine machine;
  const auto pushed = machine.push_state(State::Point);
  ASSERT_FALSE(pushed.has_value());
  EXPECT_EQ(pushed.error().text(),
            "wrong usage of Statemachine! /\n\t\t\t\tadding states disallowed for uninitialized "
            "dimensions, define dimensions first!");
  EXPECT_EQ(pushed.error().text().size(), 114u);
  const auto asked = machine.is_3d();
  ASSERT_FALSE(asked.has_value());
  EXPECT_EQ(asked.error().text(),
            "Error occurred: ParseError(\"Asked for dimension when none was set\")");
}

TEST(SfsVertexLookup, NamesAPositionWithoutVertex) {
  const std::vector<std::uint64_t> ids{10, 11, 12};
  // Lookup goes by position, not by id: position 2 holds id 12, while position 7 lies past the
  // three entries and is named in the error.
  EXPECT_EQ(lookup_vertex(ids, 2), 12u);
  const auto missing = lookup_vertex(ids, 7);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "Vertexindex 7 not found");
}

}  // namespace
}  // namespace kel_parsers::sfs
