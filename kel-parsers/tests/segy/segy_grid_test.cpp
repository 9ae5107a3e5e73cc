// The voxet import: grid extent, placement, sampling, value order and its failures.
#include "kel_parsers/segy/segy_grid.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/segy/segy.hpp"
#include "segy_files.hpp"
#include "voxet_results.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::GridBound;
using kel_geometry::Vec3;
using ::segy::SegySettings;

using testing::import_voxet;
using testing::node_of;
using testing::only_voxet;
using testing::trace_data;

// Compares within 1e-9, since axes worked out from positions may differ from the exact step in
// their last digits.
void expect_vec(const Vec3& actual, const Vec3& expected) {
  EXPECT_NEAR(actual.u, expected.u, 1e-9);
  EXPECT_NEAR(actual.v, expected.v, 1e-9);
  EXPECT_NEAR(actual.w, expected.w, 1e-9);
}

// Inlines 100 to 109 and crosslines 200 to 219 with six samples each: 200 traces, so a sample's
// layer in the voxet takes 200 values and trace t of sample k is value k * 200 + t. The other
// tests damage or shorten this survey and count on these numbers.
testing::SegyFixture rectangular_survey() {
  testing::SegyFixture fixture;
  fixture.file.traces = testing::survey(100, 10, 200, 20, 6);
  fixture.unit = ::segy::MeasurementSystem::Meters;
  return fixture;
}

TEST(SegyVoxet, ARectangularSurveyIsIndexedByItsOwnLineNumbers) {
  const auto geometry =
      import_voxet(rectangular_survey(), testing::options_for(ZAxisType::Temporal));
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  const auto& voxet = only_voxet(*geometry);
  // Upper bounds lie one past the last line and sample: crossline 219, inline 109 and sample 5
  // give 220, 110 and 6.
  EXPECT_EQ(voxet.bound, (GridBound{{200, 100, 0}, {220, 110, 6}}));
  expect_vec(voxet.orientation.u_direction(), {10, 0, 0});
  expect_vec(voxet.orientation.v_direction(), {0, 20, 0});
  // The w axis points down. The fixture sets no sample interval, so the 4 rests on the writer's
  // default.
  expect_vec(voxet.orientation.w_direction(), {0, 0, -4});
  // The corner trace lies at (1000, 2000); grid point (0, 0, 0) is 200 u and 100 v before it.
  EXPECT_NEAR(geometry->header.origin.x, 1000 - 200 * 10, 1e-9);
  EXPECT_NEAR(geometry->header.origin.y, 2000 - 100 * 20, 1e-9);
  EXPECT_EQ(geometry->header.z_axis_type, kel_geometry::ZAxisType::Temporal);
  EXPECT_EQ(geometry->header.attributes.size(), 3u);

  // Crossline fastest, then inline, then sample: value (k, i, j) is trace i * 20 + j, sample k.
  const auto& values = trace_data(voxet);
  // Asserted before the loop, which would otherwise read past the end of a shorter array.
  ASSERT_EQ(values.values.size(), 20u * 10u * 6u);
  for (std::size_t k = 0; k < 6; ++k) {
    for (std::size_t t = 0; t < 200; ++t) {
      ASSERT_EQ(values.values[k * 200 + t], static_cast<float>(t) + static_cast<float>(k) / 4)
          << k << " " << t;
    }
  }
  EXPECT_EQ(std::count(values.missing.begin(), values.missing.end(), true), 0);
}

// Both halves use the same two axis overrides. Without an origin the corner traces win and the
// axes are the survey's (10, 0) and (0, 20); once an origin is given, the overrides hold.
TEST(SegyVoxet, CornerTracesReplaceAxisOverridesUnlessAnOriginIsGiven) {
  SegyImportSettings options;
  options.general_segy_settings.set_override_u(std::array{1.0, 1.0, 0.0});
  options.general_segy_settings.set_override_v(std::array{-1.0, 1.0, 0.0});
  const auto from_corners = import_voxet(rectangular_survey(), options);
  ASSERT_TRUE(from_corners.has_value()) << from_corners.error().text();
  expect_vec(only_voxet(*from_corners).orientation.u_direction(), {10, 0, 0});
  expect_vec(only_voxet(*from_corners).orientation.v_direction(), {0, 20, 0});

  // `options` still carries both axis overrides, so the origin is the only change between the two
  // imports.
  options.general_segy_settings.set_origin(std::array{5.0, 6.0, 7.0});
  const auto overridden = import_voxet(rectangular_survey(), options);
  ASSERT_TRUE(overridden.has_value()) << overridden.error().text();
  expect_vec(only_voxet(*overridden).orientation.u_direction(), {1, 1, 0});
  expect_vec(only_voxet(*overridden).orientation.v_direction(), {-1, 1, 0});
  // The given origin is where the first corner trace goes, and the header's origin lies 200 u and
  // 100 v before it: x is 5 - 200 + 100 = -95 and y is 6 - 200 - 100 = -294.
  EXPECT_NEAR(overridden->header.origin.x, 5.0 - 200 * 1 + 100 * 1, 1e-9);
  EXPECT_NEAR(overridden->header.origin.y, 6.0 - 200 * 1 - 100 * 1, 1e-9);
}

TEST(SegyVoxet, AMissingCornerIsExtrapolatedAndLeftMissing) {
  auto fixture = rectangular_survey();
  // The first trace is the one at inline 100 and crossline 200, the grid's first node. The lines
  // it lay on still have other traces, so the extent does not shrink.
  fixture.file.traces.erase(fixture.file.traces.begin());
  const auto geometry = import_voxet(fixture);
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  EXPECT_NEAR(geometry->header.origin.x, 1000 - 200 * 10, 1e-9);
  EXPECT_NEAR(geometry->header.origin.y, 2000 - 100 * 20, 1e-9);
  const auto& values = trace_data(only_voxet(*geometry));
  ASSERT_EQ(values.missing.size(), 20u * 10u * 6u);
  // The erased trace is the first value of each sample's layer, at k * 200. The count below shows
  // that its six samples are the only ones missing.
  for (std::size_t k = 0; k < 6; ++k) EXPECT_TRUE(values.missing[k * 200]) << k;
  EXPECT_EQ(std::count(values.missing.begin(), values.missing.end(), true), 6);
}

TEST(SegyVoxet, AMissingCornerWithAGivenAxisIsExtrapolatedFromAReferenceTrace) {
  auto fixture = rectangular_survey();
  fixture.file.traces.erase(fixture.file.traces.begin());
  SegyImportSettings options;
  // Only u is given and no origin, so v must still come from the traces: the result mixes the
  // given (1, 1) with the survey's own (0, 20).
  options.general_segy_settings.set_override_u(std::array{1.0, 1.0, 0.0});
  const auto geometry = import_voxet(fixture, options);
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  expect_vec(only_voxet(*geometry).orientation.u_direction(), {1, 1, 0});
  expect_vec(only_voxet(*geometry).orientation.v_direction(), {0, 20, 0});
  // The reference is the trace at which the search took the inline axis, crossline 201 and
  // inline 108, at (1010, 2160): the corner node lies one given u and eight inline steps before.
  const auto node = node_of(*geometry, 200, 100);
  // The inline axis has no x part, so only the given u moves x, to 1009; y goes to 2160 - 1 - 160
  // = 1999. The survey's own corner at (1000, 2000) is not what comes out.
  EXPECT_NEAR(node[0], 1010 - 1 - 8 * 0, 1e-9);
  EXPECT_NEAR(node[1], 2160 - 1 - 8 * 20, 1e-9);
}

TEST(SegyVoxet, FarApartLineNumbersPlaceEveryTraceAtItsOwnGridPoint) {
  // Nine traces spread over 400 x 400 line pairs: far more pairs than traces.
  const std::int32_t lines[] = {1, 2, 400};
  testing::SegyFixture fixture;
  for (const std::int32_t il : lines) {
    for (const std::int32_t xl : lines) {
      testing::TraceSpec trace;
      trace.inline_no = il;
      trace.crossline_no = xl;
      trace.x_ensemble = 10 * xl;
      trace.y_ensemble = 20 * il;
      // The first sample holds the inline and the second the crossline, so a trace stored at the
      // wrong node shows on whichever axis it went astray.
      trace.samples = {static_cast<double>(il), static_cast<double>(xl)};
      fixture.file.traces.push_back(trace);
    }
  }
  const auto geometry = import_voxet(fixture);
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  const auto& voxet = only_voxet(*geometry);
  EXPECT_EQ(voxet.bound, (GridBound{{1, 1, 0}, {401, 401, 2}}));
  expect_vec(voxet.orientation.u_direction(), {10, 0, 0});
  expect_vec(voxet.orientation.v_direction(), {0, 20, 0});
  const auto& values = trace_data(voxet);
  ASSERT_EQ(values.values.size(), 400u * 400u * 2u);
  // Nine traces of two samples give 18 values; the rest of the 320,000 must be marked missing.
  EXPECT_EQ(std::count(values.missing.begin(), values.missing.end(), false), 18);
  for (const std::int32_t il : lines) {
    for (const std::int32_t xl : lines) {
      // Crosslines run fastest and both line numbers start at 1: inline 400, crossline 2 is value
      // 399 * 400 + 1 = 159,601 of its layer, and the second sample's layer starts 160,000 further
      // on.
      const std::size_t at = static_cast<std::size_t>(il - 1) * 400 + (xl - 1);
      EXPECT_EQ(values.values[at], static_cast<float>(il));
      EXPECT_EQ(values.values[400 * 400 + at], static_cast<float>(xl));
    }
  }
}

// The import must fail with a message rather than set up a grid of the spanned size. The cases
// reach the ends of the 32-bit line numbers, where a span no longer fits their own type: from
// -2^31 to 2^31 - 1 there are 4,294,967,296 lines.
TEST(SegyVoxet, LineNumbersFarBeyondWhatTheTracesFillAreRefused) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::string name;
    // Nine traces on inlines and crosslines 1 to 3, the first moved to `first` on both; the
    // tenth at these line numbers.
    std::int32_t last_inline;
    std::int32_t last_xline;
    std::int32_t first;
    std::string span;
  };
  const Case cases[] = {
      {"both to 100,000", 100'000, 100'000, 1,
       "inlines 1 to 100000 and crosslines 1 to 100000 span 100000 x 100000"},
      {"both to 2^31 - 1", kMax, kMax, 1,
       "inlines 1 to 2147483647 and crosslines 1 to 2147483647 span 2147483647 x 2147483647"},
      {"crosslines to 2^31 - 1", 10, kMax, 1,
       "inlines 1 to 10 and crosslines 1 to 2147483647 span 10 x 2147483647"},
      {"the whole range of both", kMax, kMax, kMin,
       "inlines -2147483648 to 2147483647 and crosslines -2147483648 to 2147483647 span "
       "4294967296 x 4294967296"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SegyFixture fixture;
    fixture.file.traces = testing::survey(1, 3, 1, 3, 4);
    // Where `first` is 1 this changes nothing, as the survey already starts at inline 1 and
    // crossline 1.
    fixture.file.traces[0].inline_no = c.first;
    fixture.file.traces[0].crossline_no = c.first;
    // A copy of the trace at inline 3 and crossline 3: only its line numbers change, and its
    // position stays that of the original.
    testing::TraceSpec last = fixture.file.traces.back();
    last.inline_no = c.last_inline;
    last.crossline_no = c.last_xline;
    fixture.file.traces.push_back(last);
    const auto geometry = import_voxet(fixture);
    ASSERT_FALSE(geometry.has_value());
    // The full text is compared, so the spans have to be printed without wrapping and the count
    // has to include the added tenth trace.
    EXPECT_EQ(geometry.error().text(),
              "File (type: SEGY 3D) cannot be parsed into a valid geometry: Error creating grid "
              "from SEG-Y: " +
                  c.span + " trace positions, far more than the 10 traces of the file can fill.");
  }
}

TEST(SegyVoxet, VariableLengthTracesAreMissingBeyondTheirOwnSamples) {
  auto fixture = rectangular_survey();
  fixture.file.fixed_length = false;
  // Trace 1 keeps samples 0 to 2 of the six. Its last one holds 1 + 2 / 4 = 1.5, and samples 3 to
  // 5 are the three missing values counted below.
  fixture.file.traces[1].samples.resize(3);
  const auto geometry = import_voxet(fixture);
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  const auto& values = trace_data(only_voxet(*geometry));
  EXPECT_FALSE(values.missing[2 * 200 + 1]);
  EXPECT_EQ(values.values[2 * 200 + 1], 1.5F);
  EXPECT_TRUE(values.missing[3 * 200 + 1]);
  EXPECT_EQ(std::count(values.missing.begin(), values.missing.end(), true), 3);
}

// Five samples at a step of 2 keep samples 0, 2 and 4, so the count is rounded up to three;
// rounding down would drop the last.
TEST(SegyVoxet, AStepThatDoesNotDivideTheSampleCountKeepsTheLastKeptSample) {
  auto fixture = rectangular_survey();
  for (auto& trace : fixture.file.traces) trace.samples.resize(5);
  SegyImportSettings options;
  options.general_segy_settings.set_step_by(2);
  const auto geometry = import_voxet(fixture, options);
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  const auto& voxet = only_voxet(*geometry);
  EXPECT_EQ(voxet.bound.upper.z, 3);
  EXPECT_EQ(trace_data(voxet).values.size(), 200u * 3u);
  EXPECT_EQ(trace_data(voxet).values[2 * 200], 1.0F);  // sample 4 of trace 0
}

// Two lines along an axis are refused just as one is, although they would span a step. A single
// trace fails earlier with its own message, and an axis override changes which message that is.
TEST(SegyVoxet, SurveysWithoutAUsableLayoutFailWithTheirMessage) {
  // The two full stops at the end are part of the message, which is compared in full.
  const std::string same_value =
      "File (type: SEGY 3D) cannot be parsed into a valid geometry: Error creating grid from "
      "SEG-Y: Maximum and Minimum inline and xline are the same value..";
  const std::string no_orientation = "Could not determine grid orientation of SEG-Y grid";
  struct Case {
    std::string name;
    std::int32_t inlines;
    std::int32_t xlines;
    bool override_u;
    std::string error;
    // Without the trace at the first crossline of the first inline: line numbers on one line
    // leave an axis that no fit of the traces can find.
    bool without_corner = false;
  };
  const Case cases[] = {
      {"single inline", 1, 5, false, no_orientation},
      {"two inlines", 2, 5, false, no_orientation},
      {"two crosslines", 5, 2, false, no_orientation},
      {"single trace", 1, 1, false, same_value},
      {"single trace with an axis override", 1, 1, true,
       "Custom set inline or crossline step is zero."},
      {"single inline without its corner", 1, 5, false, no_orientation, true},
      {"single crossline without its corner", 5, 1, false, no_orientation, true},
      {"two inlines without their corner", 2, 5, false, no_orientation, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::SegyFixture fixture;
    fixture.file.traces = testing::survey(1, c.inlines, 1, c.xlines, 4);
    // The first trace is the one at inline 1 and crossline 1, so the extent loses a line only
    // where that trace was alone on it: five crosslines on one inline become four.
    if (c.without_corner) fixture.file.traces.erase(fixture.file.traces.begin());
    SegyImportSettings options;
    if (c.override_u) options.general_segy_settings.set_override_u(std::array{1.0, 0.0, 0.0});
    const auto geometry = import_voxet(fixture, options);
    ASSERT_FALSE(geometry.has_value());
    EXPECT_EQ(geometry.error().text(), c.error);
  }
}

// Calls `get_trace_sampling` directly, without an import. With no divisor set, a temporal interval
// is divided by 1000: 2000 at a step of 2 gives 4. A custom divisor takes the place of the 1000,
// and a spatial interval is taken as a length, with feet turned into metres.
TEST(SegyTraceSampling, StepsDownByTheIntervalInModelUnits) {
  struct Case {
    std::string name;
    ZAxisSetting z_axis;
    std::uint16_t interval;
    std::size_t step;
    ::segy::MeasurementSystem unit;
    double expected;
  };
  const Case cases[] = {
      {"temporal, step 2",
       {std::nullopt, ZAxisType::Temporal},
       2000,
       2,
       ::segy::MeasurementSystem::Meters,
       -4.0},
      {"custom divisor",
       {1e6, ZAxisType::Temporal},
       4000,
       1,
       ::segy::MeasurementSystem::Meters,
       -0.004},
      {"depth in metres",
       {std::nullopt, ZAxisType::Spatial},
       5,
       1,
       ::segy::MeasurementSystem::Meters,
       -5.0},
      {"depth in feet",
       {std::nullopt, ZAxisType::Spatial},
       5,
       1,
       ::segy::MeasurementSystem::Feet,
       -5.0 / 3.28084},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fixture = rectangular_survey();
    fixture.file.sample_interval = c.interval;
    fixture.unit = c.unit;
    SegySettings settings;
    settings.set_step_by(c.step);
    // The step comes from the settings passed here; the file itself is opened with default ones.
    const auto sampling = get_trace_sampling(testing::open_fixture(fixture), settings, c.z_axis);
    EXPECT_DOUBLE_EQ(sampling.w.w, c.expected);
    // Six in the case with step 2 as well: the count is of the samples in the trace, not of those
    // the step keeps.
    EXPECT_EQ(sampling.sample_count, 6);
  }
}

}  // namespace
}  // namespace kel_parsers::segy
