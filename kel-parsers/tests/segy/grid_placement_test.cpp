// The voxet's placement against its own traces: corner vectors where the survey has its three
// corners, a fit of every trace where it lacks one, traces far off the others left out, and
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
#include "segy_files.hpp"
#include "voxet_results.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::Vec3;

using testing::import_voxet;
using testing::node_of;
using testing::only_voxet;
using testing::trace_data;

// The texts of the warnings the voxet import gave about its grid.
std::vector<std::string> grid_warnings(const kel_helper::tracing::ScopedCapture& capture) {
  std::vector<std::string> warnings;
  for (const auto& event : capture.events()) {
    if (event.level == kel_helper::tracing::Level::warn &&
        event.target == "kel_parsers::segy::segy_grid") {
      warnings.push_back(event.message);
    }
  }
  return warnings;
}

constexpr std::int32_t kFirstInline = 100;
constexpr std::int32_t kFirstXline = 200;
constexpr std::int32_t kLastLine = 60;  // past the first, for both
constexpr std::int32_t kLineIncrement = 2;
constexpr std::int32_t kLinesAcross = kLastLine / kLineIncrement + 1;

// A survey as writers store real ones: inlines 100 to 160 and crosslines 200 to 260 at increment
// 2, 12.5 m bins (6.25 m per line number), the crossline axis turned from east, coordinates
// rounded to whole metres.
struct SurveyShape {
  std::array<double, 2> first_node{455678.7, 6781234.2};
  double degrees = 20.0;
  // Coordinates in centimetres with coordinate scalar -100, as many writers store them, instead
  // of metres with scalar 0.
  bool centimetres = false;
  std::function<bool(std::int32_t xline, std::int32_t inline_no)> present =
      [](std::int32_t, std::int32_t) { return true; };
};

// Each trace keeps its whole-metre position, the unrounded position it was rounded from, and
// its place in the file as its first sample.
struct RoundedSurvey {
  testing::SegyFixture fixture;
  std::vector<std::array<double, 2>> file_positions;
  std::vector<std::array<double, 2>> true_positions;

  std::size_t index_of(std::int32_t xline, std::int32_t inline_no) const {
    for (std::size_t t = 0; t < fixture.file.traces.size(); ++t) {
      const auto& trace = fixture.file.traces[t];
      if (trace.crossline_no == xline && trace.inline_no == inline_no) return t;
    }
    ADD_FAILURE() << "no trace at crossline " << xline << ", inline " << inline_no;
    return 0;
  }
};

RoundedSurvey rounded_survey(const SurveyShape& shape) {
  constexpr double kStep = 12.5 / kLineIncrement;
  const double angle = shape.degrees * std::numbers::pi / 180.0;
  const std::array u{kStep * std::cos(angle), kStep * std::sin(angle)};
  const std::array v{-kStep * std::sin(angle), kStep * std::cos(angle)};
  RoundedSurvey survey;
  survey.fixture.unit = ::segy::MeasurementSystem::Meters;
  for (std::int32_t il = kFirstInline; il <= kFirstInline + kLastLine; il += kLineIncrement) {
    for (std::int32_t xl = kFirstXline; xl <= kFirstXline + kLastLine; xl += kLineIncrement) {
      if (!shape.present(xl, il)) continue;
      const std::array position{
          shape.first_node[0] + (xl - kFirstXline) * u[0] + (il - kFirstInline) * v[0],
          shape.first_node[1] + (xl - kFirstXline) * u[1] + (il - kFirstInline) * v[1]};
      const std::array metres{std::round(position[0]), std::round(position[1])};
      const double stored = shape.centimetres ? 100.0 : 1.0;
      testing::TraceSpec trace;
      trace.inline_no = il;
      trace.crossline_no = xl;
      trace.x_ensemble = static_cast<std::int32_t>(metres[0] * stored);
      trace.y_ensemble = static_cast<std::int32_t>(metres[1] * stored);
      trace.samples = {static_cast<double>(survey.fixture.file.traces.size()), 2.0};
      survey.fixture.file.traces.push_back(trace);
      survey.fixture.extras.push_back(
          {.coordinate_scalar = shape.centimetres ? std::int16_t{-100} : std::int16_t{0}});
      survey.file_positions.push_back(metres);
      survey.true_positions.push_back(position);
    }
  }
  return survey;
}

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
// node, and within 0.1 of the position they were rounded from.
void expect_every_trace_at_its_node(const kel_geometry::SubdividedGeometry& geometry,
                                    const RoundedSurvey& survey,
                                    const std::vector<std::size_t>& skipped = {}) {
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
  EXPECT_LE(from_truth.distance, 0.1) << from_truth.where;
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

TEST(SegyVoxetPlacement, ACompleteSurveyKeepsTheAxesOfItsCornerTraces) {
  for (const double degrees : {20.0, 30.0}) {
    SCOPED_TRACE(degrees);
    const RoundedSurvey survey = rounded_survey({.degrees = degrees});
    kel_helper::tracing::ScopedCapture capture;
    const auto geometry = import_voxet(survey.fixture);
    if (!geometry) {
      ADD_FAILURE() << geometry.error().text();
      continue;
    }
    // Traces in inline order, 31 crosslines to an inline.
    const auto& traces = survey.fixture.file.traces;
    const testing::TraceSpec& corner = traces.front();
    const testing::TraceSpec& last_xline = traces[kLinesAcross - 1];
    const testing::TraceSpec& last_inline = traces[(kLinesAcross - 1) * kLinesAcross];
    const auto& voxet = only_voxet(*geometry);
    EXPECT_EQ(
        voxet.orientation.u_direction(),
        (Vec3{(static_cast<double>(last_xline.x_ensemble) - corner.x_ensemble) / kLastLine,
              (static_cast<double>(last_xline.y_ensemble) - corner.y_ensemble) / kLastLine, 0}));
    EXPECT_EQ(
        voxet.orientation.v_direction(),
        (Vec3{(static_cast<double>(last_inline.x_ensemble) - corner.x_ensemble) / kLastLine,
              (static_cast<double>(last_inline.y_ensemble) - corner.y_ensemble) / kLastLine, 0}));
    const auto node = node_of(*geometry, kFirstXline, kFirstInline);
    EXPECT_NEAR(node[0], corner.x_ensemble, 1e-6);
    EXPECT_NEAR(node[1], corner.y_ensemble, 1e-6);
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
      {"a complete survey, a trace inside zeroed", {}, Fault::Zeroed, {{230, 130}}},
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
    expect_every_trace_at_its_node(*geometry, survey, faulty);

    // One warning, which counts the traces left out and names the farthest of them.
    const auto warnings = grid_warnings(capture);
    EXPECT_EQ(warnings.size(), 1u);
    for (const std::string& warning : warnings) {
      EXPECT_NE(warning.find(fmt::format("; {} of {} traces lie far off the others",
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

  // A trace at (0, 0) is left out of the refit, which still leaves the bend.
  auto with_dead_trace = bent_survey(::segy::MeasurementSystem::Meters);
  with_dead_trace.file.traces[12].x_ensemble = 0;
  with_dead_trace.file.traces[12].y_ensemble = 0;
  const auto geometry = import_voxet(with_dead_trace);
  ASSERT_FALSE(geometry.has_value());
  const std::string text = geometry.error().text();
  EXPECT_TRUE(text.starts_with(prefix)) << text;
  EXPECT_TRUE(text.ends_with(", even with the trace far off the others left out.")) << text;
}

}  // namespace
}  // namespace kel_parsers::segy
