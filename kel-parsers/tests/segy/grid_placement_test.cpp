// The voxet's placement against its own traces: corner vectors where the survey has its three
// corners, a fit of every trace where it lacks one, traces beyond their precision left out, and
// surveys that are no regular grid refused with the trace farthest from its node.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/segy/segy.hpp"
#include "rounded_survey.hpp"
#include "segy_files.hpp"
#include "voxet_results.hpp"

namespace kel_parsers::segy {
namespace {

using testing::expect_corner_vectors;
using testing::grid_warnings;
using testing::import_voxet;
using testing::kFirstInline;
using testing::kFirstXline;
using testing::kLastLine;
using testing::kLinesAcross;
using testing::node_of;
using testing::only_voxet;
using testing::rounded_survey;
using testing::RoundedSurvey;
using testing::SurveyShape;
using testing::trace_data;

// A wedge of missing traces on one side: the first line of the other axis with a trace reaches
// 14 line numbers only, so steps taken between two traces carry the rounding of a few lines.
bool outside_wedge_of_high_inlines(std::int32_t xl, std::int32_t il) {
  return (il - kFirstInline) - (xl - kFirstXline) <= 12;
}
bool outside_wedge_of_high_xlines(std::int32_t xl, std::int32_t il) {
  return (xl - kFirstXline) - (il - kFirstInline) <= 12;
}
// The same wedge, and no trace at the first corner either.
bool without_origin_corner(std::int32_t xl, std::int32_t il) {
  return !(xl == kFirstXline && il == kFirstInline) && outside_wedge_of_high_inlines(xl, il);
}

// The largest distance of a node from a position of its trace, and the trace's lines.
struct Farthest {
  double distance = 0;
  std::string where;

  void add(const testing::TraceSpec& trace, double d) {
    if (d <= distance) return;
    distance = d;
    where = fmt::format("crossline {}, inline {}", trace.crossline_no, trace.inline_no);
  }
};

// Every trace but the `skipped` lies within the rounding of its whole-metre coordinates of its
// node, and within `from_truth_at_most` of the position they were rounded from.
void expect_every_trace_at_its_node(const kel_geometry::SubdividedGeometry& geometry,
                                    const RoundedSurvey& survey,
                                    const std::vector<std::size_t>& skipped = {},
                                    double from_truth_at_most = 0.1) {
  Farthest from_file;
  Farthest from_truth;
  for (std::size_t t = 0; t < survey.true_positions.size(); ++t) {
    if (std::ranges::find(skipped, t) != skipped.end()) continue;
    const testing::TraceSpec& trace = survey.fixture.file.traces[t];
    const auto node = node_of(geometry, trace.crossline_no, trace.inline_no);
    const auto& file = survey.file_positions[t];
    from_file.add(trace, std::hypot(node[0] - file[0], node[1] - file[1]));
    const auto& truth = survey.true_positions[t];
    from_truth.add(trace, std::hypot(node[0] - truth[0], node[1] - truth[1]));
  }
  EXPECT_LE(from_file.distance, 0.5 * std::numbers::sqrt2) << from_file.where;
  EXPECT_LE(from_truth.distance, from_truth_at_most) << from_truth.where;
}

constexpr std::array<double, 2> kNear32BitLimit{2123456789.7, -2012345678.8};

TEST(SegyVoxetPlacement, WithoutAPlacingCornerTheSurveyIsFittedToEveryTrace) {
  struct Case {
    std::string name;
    SurveyShape shape;
  };
  const Case cases[] = {
      {"the far inline corner", {.present = outside_wedge_of_high_inlines}},
      {"the far inline corner, turned 30 degrees",
       {.degrees = 30, .present = outside_wedge_of_high_inlines}},
      {"the far crossline corner, turned 30 degrees",
       {.degrees = 30, .present = outside_wedge_of_high_xlines}},
      {"the far inline corner, coordinates near the 32-bit limit",
       {.first_node = kNear32BitLimit, .present = outside_wedge_of_high_inlines}},
      {"the origin corner", {.present = without_origin_corner}},
      {"the origin corner, coordinates near the 32-bit limit",
       {.first_node = kNear32BitLimit, .present = without_origin_corner}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RoundedSurvey survey = rounded_survey(c.shape);
    EXPECT_LT(survey.fixture.file.traces.size(), std::size_t{kLinesAcross * kLinesAcross});
    kel_helper::tracing::ScopedCapture capture;
    const auto geometry = import_voxet(survey.fixture);
    if (!geometry) {
      ADD_FAILURE() << geometry.error().text();
      continue;
    }
    expect_every_trace_at_its_node(*geometry, survey);
    EXPECT_TRUE(grid_warnings(capture).empty());
  }
}

TEST(SegyVoxetPlacement, ACompleteSurveyWhoseCornerVectorsHoldEveryTraceKeepsThem) {
  struct Case {
    std::string name;
    SurveyShape shape;
  };
  const Case cases[] = {
      {"whole metres, no rounding", testing::exact_in_metres()},
      {"centimetres, no rounding", testing::exact_in_centimetres()},
      // The corner traces' rounding leaves every trace within 0.66 cm of its node.
      {"centimetres, rounded, turned 30 degrees",
       {.degrees = 30, .centimetres = true, .rounding = 0.01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RoundedSurvey survey = rounded_survey(c.shape);
    kel_helper::tracing::ScopedCapture capture;
    const auto geometry = import_voxet(survey.fixture);
    if (!geometry) {
      ADD_FAILURE() << geometry.error().text();
      continue;
    }
    expect_corner_vectors(*geometry, survey);
    EXPECT_TRUE(grid_warnings(capture).empty());
  }
}

TEST(SegyVoxetPlacement, TracesFarOffTheOthersAreLeftOutOfThePlacementButKeepTheirSamples) {
  enum class Fault {
    Zeroed,    // X and Y left 0, as dead traces often are
    NoScalar,  // coordinate scalar 0 where the others have -100: 100 times too far out
  };
  using Lines = std::array<std::int32_t, 2>;  // crossline, inline
  struct Case {
    std::string name;
    SurveyShape shape;
    Fault fault;
    std::vector<Lines> faulty;
    // Whether the corner vectors still place the grid: no corner trace is faulty.
    bool keeps_corner_vectors = false;
  };
  const std::int32_t last_xline = kFirstXline + kLastLine;
  const std::int32_t last_inline = kFirstInline + kLastLine;
  const Case cases[] = {
      {"a complete survey, its far crossline corner zeroed",
       {},
       Fault::Zeroed,
       {{last_xline, kFirstInline}}},
      {"a complete survey, its origin corner zeroed",
       {},
       Fault::Zeroed,
       {{kFirstXline, kFirstInline}}},
      {"a complete survey, a trace inside zeroed",
       testing::exact_in_metres(),
       Fault::Zeroed,
       {{230, 130}},
       true},
      // Dead corner traces count as missing ones: the survey is fitted to its other traces.
      {"a complete survey, its three placing corners zeroed",
       {},
       Fault::Zeroed,
       {{kFirstXline, kFirstInline}, {last_xline, kFirstInline}, {kFirstXline, last_inline}}},
      {"a survey without its origin corner, a trace inside zeroed",
       {.present = without_origin_corner},
       Fault::Zeroed,
       {{240, 120}}},
      {"a survey without its far inline corner, a trace inside zeroed",
       {.degrees = 30, .present = outside_wedge_of_high_inlines},
       Fault::Zeroed,
       {{250, 110}}},
      {"a complete survey, its far inline corner without scalar",
       {.centimetres = true},
       Fault::NoScalar,
       {{kFirstXline, last_inline}}},
      {"a survey without its far crossline corner, a trace inside without scalar",
       {.centimetres = true, .present = outside_wedge_of_high_xlines},
       Fault::NoScalar,
       {{220, 150}}},
      {"a survey without its origin corner, five traces without scalar",
       {.centimetres = true, .present = without_origin_corner},
       Fault::NoScalar,
       {{204, 104}, {240, 150}, {260, 130}, {212, 110}, {250, 102}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundedSurvey survey = rounded_survey(c.shape);
    // How the warning names each faulty trace, by where its header puts it.
    std::vector<std::size_t> faulty;
    std::vector<std::string> names;
    for (const auto& [xl, il] : c.faulty) {
      const std::size_t t = survey.index_of(xl, il);
      std::array<double, 2> position{};
      switch (c.fault) {
        case Fault::Zeroed:
          survey.fixture.file.traces[t].x_ensemble = 0;
          survey.fixture.file.traces[t].y_ensemble = 0;
          break;
        case Fault::NoScalar:
          survey.fixture.extras[t].coordinate_scalar = 0;
          position = {100 * survey.file_positions[t][0], 100 * survey.file_positions[t][1]};
          break;
      }
      survey.fixture.file.traces[t].samples = {-7.0, -8.0};
      faulty.push_back(t);
      names.push_back(
          fmt::format("; of those, the trace at inline {}, crossline {} (X {:.2f}, "
                      "Y {:.2f}) lies",
                      il, xl, position[0], position[1]));
    }
    kel_helper::tracing::ScopedCapture capture;
    const auto geometry = import_voxet(survey.fixture);
    if (!geometry) {
      ADD_FAILURE() << geometry.error().text();
      continue;
    }
    if (c.keeps_corner_vectors) {
      expect_corner_vectors(*geometry, survey);
    } else {
      expect_every_trace_at_its_node(*geometry, survey, faulty);
    }

    // One warning, which counts the traces left out and names the farthest of them.
    const auto warnings = grid_warnings(capture);
    EXPECT_EQ(warnings.size(), 1u);
    for (const std::string& warning : warnings) {
      EXPECT_NE(warning.find(fmt::format("; {} of {} traces lie farther from their grid nodes "
                                         "than the precision of their coordinates allows",
                                         c.faulty.size(), survey.fixture.file.traces.size())),
                std::string::npos)
          << warning;
      EXPECT_TRUE(std::ranges::any_of(names, [&](const std::string& name) {
        return warning.find(name) != std::string::npos;
      })) << warning;
    }

    // One column per line number, crossline fastest: each faulty trace's first sample at its
    // own lines.
    const auto& values = trace_data(only_voxet(*geometry));
    for (const auto& [xl, il] : c.faulty) {
      const auto at =
          static_cast<std::size_t>((il - kFirstInline) * (kLastLine + 1) + (xl - kFirstXline));
      EXPECT_FALSE(values.missing.at(at)) << xl << " " << il;
      EXPECT_EQ(values.values.at(at), -7.0F) << xl << " " << il;
    }
  }
}

TEST(SegyVoxetPlacement, DeadTracesAreLeftOutBeforeTheFarOffTracesAreJudged) {
  // A quarter of the traces at (0, 0), none of them a corner: a fit that they pulled would lie
  // nowhere near the survey.
  RoundedSurvey survey = rounded_survey(testing::exact_in_metres());
  std::vector<std::size_t> dead;
  for (std::size_t t = 1; t < survey.fixture.file.traces.size(); t += 4) {
    survey.fixture.file.traces[t].x_ensemble = 0;
    survey.fixture.file.traces[t].y_ensemble = 0;
    dead.push_back(t);
  }
  kel_helper::tracing::ScopedCapture capture;
  const auto geometry = import_voxet(survey.fixture);
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  expect_corner_vectors(*geometry, survey);
  const auto warnings = grid_warnings(capture);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with(fmt::format(
      "SEG-Y grid placed by its corner traces; {} of {} traces lie farther from their grid nodes "
      "than the precision of their coordinates allows",
      dead.size(), survey.fixture.file.traces.size())))
      << warnings[0];
}

TEST(SegyVoxetPlacement, CornerTracesThatLeaveTheTracesFartherOffThanTheFitGiveWayToIt) {
  using Lines = std::array<std::int32_t, 2>;  // crossline, inline
  const std::int32_t last_xline = kFirstXline + kLastLine;
  const std::int32_t last_inline = kFirstInline + kLastLine;
  std::vector<Lines> first_inline;
  for (std::int32_t xl = kFirstXline; xl <= last_xline; xl += testing::kLineIncrement) {
    first_inline.push_back({xl, kFirstInline});
  }
  struct Case {
    std::string name;
    // Moved 5 m: within half the node step of the nodes that the corner vectors give them.
    std::vector<Lines> moved;
    // How far every other trace may lie from its true position.
    double tolerance;
    // How the warning names the corner trace that is off.
    std::string corner;
  };
  const Case cases[] = {
      {"the far inline corner",
       {{kFirstXline, last_inline}},
       0.1,
       fmt::format("the corner trace at inline {}, crossline {} ", last_inline, kFirstXline)},
      {"the far crossline corner",
       {{last_xline, kFirstInline}},
       0.1,
       fmt::format("the corner trace at inline {}, crossline {} ", kFirstInline, last_xline)},
      {"the origin corner",
       {{kFirstXline, kFirstInline}},
       0.1,
       fmt::format("the corner trace at inline {}, crossline {} ", kFirstInline, kFirstXline)},
      // The fit leaves the second inline 0.6 m from its nodes, where the corner vectors leave
      // it 4.8 m.
      {"the whole first inline", first_inline, 1.0,
       fmt::format("the corner trace at inline {}, crossline ", kFirstInline)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundedSurvey survey = rounded_survey({.centimetres = true, .rounding = 0.01});
    std::vector<std::size_t> moved;
    for (const auto& [xl, il] : c.moved) {
      moved.push_back(survey.index_of(xl, il));
      survey.move(moved.back(), {3.0, 4.0});
    }
    kel_helper::tracing::ScopedCapture capture;
    const auto geometry = import_voxet(survey.fixture);
    if (!geometry) {
      ADD_FAILURE() << geometry.error().text();
      continue;
    }
    expect_every_trace_at_its_node(*geometry, survey, moved, c.tolerance);
    const auto warnings = grid_warnings(capture);
    EXPECT_EQ(warnings.size(), 1u);
    for (const std::string& warning : warnings) {
      EXPECT_TRUE(
          warning.starts_with("SEG-Y grid placed by a fit of the traces rather than by "
                              "its corner traces"))
          << warning;
      EXPECT_NE(warning.find(c.corner), std::string::npos) << warning;
    }
  }
}

// Inlines and crosslines 1 to 5, 10 m apart along x and 20 m along y, with y bent by
// 2 f(crossline) inline, f = (1.5, 0, -2, -2, 2.5). f sums to 0 and to 0 weighted by the
// crossline, so the bend is orthogonal to every affine map of the complete survey: the
// least-squares fit of every trace is the unbent grid, and each trace lies |2 f inline| from its
// node, the most at crossline 5, inline 5: 25 m, where half the node step is 5 m.
testing::SegyFixture bent_survey(::segy::MeasurementSystem unit) {
  constexpr std::array<std::int32_t, 5> f2{3, 0, -4, -4, 5};  // 2 f
  testing::SegyFixture fixture;
  fixture.unit = unit;
  for (std::int32_t il = 1; il <= 5; ++il) {
    for (std::int32_t xl = 1; xl <= 5; ++xl) {
      testing::TraceSpec trace;
      trace.inline_no = il;
      trace.crossline_no = xl;
      trace.x_ensemble = 1000 + 10 * (xl - 1);
      trace.y_ensemble = 2000 + 20 * (il - 1) + f2[static_cast<std::size_t>(xl - 1)] * il;
      trace.samples = {1.0, 2.0};
      fixture.file.traces.push_back(trace);
    }
  }
  return fixture;
}

TEST(SegyVoxetPlacement, ASurveyThatIsNoAffineGridIsRefusedNamingItsFarthestTrace) {
  const std::string prefix =
      "File (type: SEGY 3D) cannot be parsed into a valid geometry: Error creating grid from "
      "SEG-Y: the traces do not lie on a regular grid: ";
  struct Case {
    std::string name;
    ::segy::MeasurementSystem unit;
    std::string unit_text;
  };
  const Case cases[] = {
      {"metres", ::segy::MeasurementSystem::Meters, "m"},
      {"unit not given", ::segy::MeasurementSystem::Unspecified, "coordinate units"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto geometry = import_voxet(bent_survey(c.unit));
    if (geometry) {
      ADD_FAILURE() << "imported";
      continue;
    }
    EXPECT_EQ(geometry.error().text(),
              fmt::format("{}the trace at inline 5, crossline 5 (X 1040.00, Y 2105.00) lies "
                          "25.00 {} from its grid node, more than half the node step (5.00 {}).",
                          prefix, c.unit_text, c.unit_text));
  }

  // A trace at (0, 0), or one 100 times too far out, is left out of the fit, which still leaves
  // the bend, and does not pull it.
  for (const std::int32_t times : {0, 100}) {
    SCOPED_TRACE(times);
    auto with_trace_off = bent_survey(::segy::MeasurementSystem::Meters);
    with_trace_off.file.traces[12].x_ensemble *= times;
    with_trace_off.file.traces[12].y_ensemble *= times;
    const auto geometry = import_voxet(with_trace_off);
    if (geometry) {
      ADD_FAILURE() << "imported";
      continue;
    }
    const std::string text = geometry.error().text();
    EXPECT_TRUE(text.starts_with(prefix +
                                 "the trace at inline 5, crossline 5 (X 1040.00, Y 2105.00) lies "))
        << text;
    EXPECT_TRUE(text.ends_with(
        ", even with the trace that lies at X/Y (0, 0) or outside the survey left out."))
        << text;
  }
}

// What placed the grid, where every trace lies within its precision of its node, is noted in the
// log as information: a warning would ask the user to act on a sound file.
TEST(SegyVoxetPlacement, ASurveyWhoseTracesAllLieWithinTheirPrecisionLogsNoWarning) {
  const auto expect_only_noted = [](const kel_helper::tracing::ScopedCapture& capture) {
    EXPECT_EQ(grid_warnings(capture), std::vector<std::string>{});
    const auto events = capture.events();
    EXPECT_TRUE(std::ranges::any_of(events, [](const kel_helper::tracing::Event& event) {
      return event.level == kel_helper::tracing::Level::info &&
             event.target == "kel_parsers::segy" &&
             event.message.starts_with("SEG-Y grid placed by ");
    }));
  };
  // The sample surveys keep no coordinates, so nothing places their grid, and nothing warns.
  for (const char* name : {"small.sgy", "small-lsb.sgy"}) {
    SCOPED_TRACE(name);
    kel_helper::tracing::ScopedCapture capture;
    const auto geometry =
        parse_file<SegyLayout::Voxet>("../shared/testdata/segy", name, {}, InMemoryTarget{}).get();
    EXPECT_FALSE(geometry.has_value());
    EXPECT_EQ(grid_warnings(capture), std::vector<std::string>{});
  }
  // Rounded synthetic surveys, whose corner vectors carry the rounding of whole metres across
  // the survey, so that the fit places them.
  for (const double degrees : {0.0, 16.2, 20.0, 30.0, 63.2}) {
    for (const SurveyShape& shape :
         {SurveyShape{.degrees = degrees}, SurveyShape{.degrees = degrees, .centimetres = true},
          SurveyShape{.degrees = degrees, .centimetres = true, .rounding = 0.01}}) {
      SCOPED_TRACE(fmt::format("{} degrees, rounded to {} m, {}", degrees, shape.rounding,
                               shape.centimetres ? "centimetre scalar" : "metre scalar"));
      const RoundedSurvey survey = rounded_survey(shape);
      kel_helper::tracing::ScopedCapture capture;
      const auto geometry = import_voxet(survey.fixture);
      ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
      expect_only_noted(capture);
    }
  }
}

// A survey scattered by up to 0.25 m in X and in Y, written to the centimetre: on no grid within
// its precision. A damaged group of fewer than half of its traces, lying apart from the rest, is
// left out of the fit and named, and does not pull the grid from the others.
TEST(SegyVoxetPlacement, ASurveyOnNoGridIsPlacedByTheTracesThatAreNotApart) {
  struct Case {
    std::string name;
    std::function<bool(std::int32_t xl, std::int32_t il)> damaged;
  };
  const std::int32_t last = kFirstInline + kLastLine;
  const Case cases[] = {
      {"a fifth of the inlines 5 m off",
       [](std::int32_t, std::int32_t il) { return il < kFirstInline + 12; }},
      {"45 % of the inlines 5 m off",
       [](std::int32_t, std::int32_t il) { return il < kFirstInline + 28; }},
      {"the far inline corner trace 20 m off",
       [last](std::int32_t xl, std::int32_t il) { return il == last && xl == kFirstXline; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoundedSurvey survey = rounded_survey({.degrees = 30, .centimetres = true, .rounding = 0.01});
    // The same scatter on every run: a fixed sequence of a linear congruential generator.
    std::uint32_t state = 12345;
    const auto scatter = [&state] {
      state = state * 1664525u + 1013904223u;
      return (static_cast<double>(state >> 8) / (1u << 24) - 0.5) * 0.5;
    };
    std::size_t damaged = 0;
    std::vector<bool> is_damaged(survey.file_positions.size(), false);
    const bool corner = c.name.starts_with("the far");
    for (std::size_t t = 0; t < survey.file_positions.size(); ++t) {
      const auto& trace = survey.fixture.file.traces[t];
      std::array<double, 2> by{scatter(), scatter()};
      if (c.damaged(trace.crossline_no, trace.inline_no)) {
        by = corner ? std::array{by[0] + 12.0, by[1] + 16.0} : std::array{by[0] + 3.0, by[1] + 4.0};
        is_damaged[t] = true;
        ++damaged;
      }
      survey.move(t, by);
    }
    kel_helper::tracing::ScopedCapture capture;
    const auto geometry = import_voxet(survey.fixture);
    if (!geometry) {
      ADD_FAILURE() << geometry.error().text();
      continue;
    }
    double farthest = 0;
    for (std::size_t t = 0; t < survey.true_positions.size(); ++t) {
      if (is_damaged[t]) continue;
      const auto& trace = survey.fixture.file.traces[t];
      const auto node = node_of(*geometry, trace.crossline_no, trace.inline_no);
      const auto& truth = survey.true_positions[t];
      farthest = std::max(farthest, std::hypot(node[0] - truth[0], node[1] - truth[1]));
    }
    // The scatter's own reach, and a little for the fit.
    EXPECT_LE(farthest, 0.25 * std::numbers::sqrt2 + 0.1);
    const auto warnings = grid_warnings(capture);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with(
        "SEG-Y grid placed by a least-squares fit of the traces, which do not lie on a regular "
        "grid within the precision of their coordinates: the trace at "))
        << warnings[0];
    EXPECT_NE(warnings[0].find(fmt::format("; {} of {} traces lie farther", damaged,
                                           survey.fixture.file.traces.size())),
              std::string::npos)
        << warnings[0];
  }
}

}  // namespace
}  // namespace kel_parsers::segy
