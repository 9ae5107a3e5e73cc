// Two traces that give the same line numbers claim one grid node: the one far from the node gives
// way to the one on it, with a warning that names it; where the two cannot be told apart, the
// import is refused naming both and the node.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "kel_helper/tracing.hpp"
#include "rounded_survey.hpp"
#include "segy_files.hpp"
#include "voxet_results.hpp"

namespace kel_parsers::segy {
namespace {

using testing::grid_warnings;
using testing::import_voxet;
using testing::kFirstInline;
using testing::kFirstXline;
using testing::kLastLine;
using testing::kLineIncrement;
using testing::only_voxet;
using testing::rounded_survey;
using testing::RoundedSurvey;
using testing::trace_data;

// Where the value of (crossline, inline) lies in the voxet's first layer.
std::size_t first_layer_index(std::int32_t xline, std::int32_t inline_no) {
  return static_cast<std::size_t>((inline_no - kFirstInline) * (kLastLine + 1) +
                                  (xline - kFirstXline));
}

TEST(SegyVoxetSharedNode, ATraceFarFromTheNodeItClaimsGivesWayToTheTraceOnIt) {
  constexpr std::int32_t kXline = 230;
  constexpr std::int32_t kClaimed = 132;
  struct Case {
    std::string name;
    // The inline of the trace whose inline number is changed to the claimed one, one line off.
    std::int32_t from_inline;
  };
  const Case cases[] = {
      {"the far trace before the trace on the node", kClaimed - kLineIncrement},
      {"the far trace after the trace on the node", kClaimed + kLineIncrement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundedSurvey survey = rounded_survey({});
    const std::size_t on_node = survey.index_of(kXline, kClaimed);
    const std::size_t far = survey.index_of(kXline, c.from_inline);
    survey.fixture.file.traces[far].inline_no = kClaimed;
    kel_helper::tracing::ScopedCapture capture;
    const auto geometry = import_voxet(survey.fixture);
    if (!geometry) {
      ADD_FAILURE() << geometry.error().text();
      continue;
    }

    // Each trace's first sample is its place in the file.
    const auto& values = trace_data(only_voxet(*geometry));
    EXPECT_EQ(values.values.at(first_layer_index(kXline, kClaimed)), static_cast<float>(on_node));
    EXPECT_TRUE(values.missing.at(first_layer_index(kXline, c.from_inline)));

    // Besides the placement's warning, which counts the far trace among those left out of it.
    std::vector<std::string> warnings;
    std::ranges::copy_if(grid_warnings(capture), std::back_inserter(warnings),
                         [](const std::string& w) { return w.starts_with("SEG-Y trace no."); });
    EXPECT_EQ(warnings.size(), 1u);
    const auto& position = survey.file_positions[far];
    for (const std::string& warning : warnings) {
      EXPECT_TRUE(warning.starts_with(fmt::format(
          "SEG-Y trace no.{} (X {:.2f}, Y {:.2f}) is not imported: it gives inline {}, crossline "
          "{}, whose grid node it lies ",
          far + 1, position[0], position[1], kClaimed, kXline)))
          << warning;
      EXPECT_NE(warning.find(fmt::format("and trace no.{} lies ", on_node + 1)), std::string::npos)
          << warning;
    }
  }
}

TEST(SegyVoxetSharedNode, TwoTracesThatCannotBeToldApartAreRefusedNamingBothAndTheNode) {
  constexpr std::int32_t kXline = 230;
  constexpr std::int32_t kInline = 130;
  struct Case {
    std::string name;
    // The trace and its copy, appended to the file, are moved by these.
    std::array<double, 2> trace_moved;
    std::array<double, 2> copy_moved;
  };
  const Case cases[] = {
      {"both on the node", {0, 0}, {0, 0}},
      {"both far from the node", {30, 0}, {0, -30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundedSurvey survey = rounded_survey({});
    const std::size_t trace = survey.index_of(kXline, kInline);
    survey.fixture.file.traces.push_back(survey.fixture.file.traces[trace]);
    survey.fixture.extras.push_back(survey.fixture.extras[trace]);
    survey.file_positions.push_back(survey.file_positions[trace]);
    survey.true_positions.push_back(survey.true_positions[trace]);
    const std::size_t copy = survey.fixture.file.traces.size() - 1;
    survey.move(trace, c.trace_moved);
    survey.move(copy, c.copy_moved);
    const auto geometry = import_voxet(survey.fixture);
    if (geometry) {
      ADD_FAILURE() << "imported";
      continue;
    }
    const std::string text = geometry.error().text();
    const auto& a = survey.file_positions[trace];
    const auto& b = survey.file_positions[copy];
    EXPECT_TRUE(text.starts_with(fmt::format(
        "File (type: SEGY 3D) cannot be parsed into a valid geometry: Error creating grid from "
        "SEG-Y: traces no.{} (X {:.2f}, Y {:.2f}) and no.{} (X {:.2f}, Y {:.2f}) both give "
        "inline {}, crossline {} and lie ",
        trace + 1, a[0], a[1], copy + 1, b[0], b[1], kInline, kXline)))
        << text;
    EXPECT_TRUE(text.ends_with(": which of them the node holds cannot be told.")) << text;
  }
}

}  // namespace
}  // namespace kel_parsers::segy
