// Two traces that give the same line numbers claim one grid node: the one beyond its coordinates'
// precision of the node gives way to the one within it, with a warning that names it; where the
// two cannot be told apart, the import is refused naming both, their distances and the node.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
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

// Which trace holds the claimed node and which is left out of it.
struct Claim {
  std::size_t held;
  std::size_t far;
  // A node the far trace leaves empty by claiming another one.
  std::optional<std::array<std::int32_t, 2>> vacated;  // crossline, inline
};

TEST(SegyVoxetSharedNode, ATraceBeyondItsPrecisionOfTheNodeItClaimsGivesWayToTheTraceWithin) {
  constexpr std::int32_t kXline = 230;
  constexpr std::int32_t kClaimed = 132;
  // A neighbour whose inline number is changed to the claimed one: a node step off it.
  const auto neighbour = [](std::int32_t from_inline) {
    return [from_inline](RoundedSurvey& survey) {
      const Claim claim{survey.index_of(kXline, kClaimed), survey.index_of(kXline, from_inline),
                        std::array{kXline, from_inline}};
      survey.fixture.file.traces[claim.far].inline_no = kClaimed;
      return claim;
    };
  };
  // A copy of the trace on the node, appended to the file, and one of the two moved 5 m: within
  // half the node step (6.25 m) of the node, far beyond the whole metre of its coordinates.
  const auto copy = [](bool copy_moved) {
    return [copy_moved](RoundedSurvey& survey) {
      const std::size_t trace = survey.index_of(kXline, kClaimed);
      const std::size_t copy = survey.append_copy_of(trace);
      survey.fixture.file.traces[copy].samples = {-1.0, 2.0};
      const Claim claim{copy_moved ? trace : copy, copy_moved ? copy : trace, std::nullopt};
      survey.move(claim.far, {3.0, 4.0});
      return claim;
    };
  };
  struct Case {
    std::string name;
    std::function<Claim(RoundedSurvey&)> claim;
    testing::SurveyShape shape;
  };
  const Case cases[] = {
      {"a node step off, before the trace on the node", neighbour(kClaimed - kLineIncrement), {}},
      {"a node step off, after the trace on the node", neighbour(kClaimed + kLineIncrement), {}},
      {"5 m off, after the trace on the node", copy(true), {}},
      {"5 m off, before the trace on the node", copy(false), {}},
      // Judged by the metre the coordinates are written at, as the placement is.
      {"5 m off, whole metres at a centimetre scalar", copy(true), {.centimetres = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundedSurvey survey = rounded_survey(c.shape);
    const Claim claim = c.claim(survey);
    kel_helper::tracing::ScopedCapture capture;
    const auto geometry = import_voxet(survey.fixture);
    if (!geometry) {
      ADD_FAILURE() << geometry.error().text();
      continue;
    }

    const auto& values = trace_data(only_voxet(*geometry));
    EXPECT_EQ(values.values.at(first_layer_index(kXline, kClaimed)),
              static_cast<float>(survey.fixture.file.traces[claim.held].samples[0]));
    if (claim.vacated) {
      EXPECT_TRUE(values.missing.at(first_layer_index((*claim.vacated)[0], (*claim.vacated)[1])));
    }

    // Besides the placement's warning, which counts the far trace among those left out of it.
    std::vector<std::string> warnings;
    std::ranges::copy_if(grid_warnings(capture), std::back_inserter(warnings),
                         [](const std::string& w) { return w.starts_with("SEG-Y trace no."); });
    EXPECT_EQ(warnings.size(), 1u);
    const auto& position = survey.file_positions[claim.far];
    for (const std::string& warning : warnings) {
      EXPECT_TRUE(warning.starts_with(fmt::format(
          "SEG-Y trace no.{} (X {:.2f}, Y {:.2f}) is not imported: it gives inline {}, crossline "
          "{}, whose grid node it lies ",
          claim.far + 1, position[0], position[1], kClaimed, kXline)))
          << warning;
      EXPECT_NE(warning.find(fmt::format(
                    " from, more than the precision of its coordinates allows (0.71 m), and trace "
                    "no.{} lies 0.",
                    claim.held + 1)),
                std::string::npos)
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
    const std::size_t copy = survey.append_copy_of(trace);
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
