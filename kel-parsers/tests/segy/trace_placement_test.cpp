// Trace positions, sample steps and origin offsets, from small files written byte by byte.
#include "kel_parsers/segy/trace_placement.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kel_parsers/lib/parser_error.hpp"
#include "segy_files.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::Point;
using ::segy::MeasurementSystem;
using ::segy::TraceIdentifierCode;
using testing::SegyFixture;
using testing::TraceExtras;

// x and y are the raw header integers, before any coordinate scalar or unit is applied, and the
// interval is the raw header value too. The extras list has a single entry, which belongs to the
// first trace.
SegyFixture one_trace(TraceExtras extras, MeasurementSystem unit, std::int32_t x = 0,
                      std::int32_t y = 0, std::uint16_t interval = 4000) {
  SegyFixture fixture;
  fixture.file.traces = testing::survey(1, 1, 1, 1, 4);
  fixture.file.traces[0].x_ensemble = x;
  fixture.file.traces[0].y_ensemble = y;
  fixture.file.sample_interval = interval;
  fixture.extras = {extras};
  fixture.unit = unit;
  return fixture;
}

// Compares to within a few units in the last place, not exactly, because scaling and unit
// conversion round. The checks are not fatal, so one run shows every axis that differs.
void expect_point(const Point& actual, const Point& expected) {
  EXPECT_DOUBLE_EQ(actual.x, expected.x);
  EXPECT_DOUBLE_EQ(actual.y, expected.y);
  EXPECT_DOUBLE_EQ(actual.z, expected.z);
}

// X and Y are the raw numbers times the scalar, or divided by its magnitude when it is negative,
// then converted to metres. Z comes from the receiver datum elevation on a spatial axis and from
// the negated uphole time on a temporal one.
TEST(SegyTracePosition, ScalesCoordinatesAndChoosesTheZFormulaByAxis) {
  struct Case {
    std::string name;
    TraceExtras extras;
    MeasurementSystem unit;
    std::int32_t x;
    std::int32_t y;
    ZAxisSetting z_axis;
    Point expected;
  };
  const auto spatial = ZAxisSetting{std::nullopt, ZAxisType::Spatial};
  // With no divisor given, the temporal formula divides by 1000, so an uphole time of 20 becomes
  // -0.02.
  const auto temporal = ZAxisSetting{std::nullopt, ZAxisType::Temporal};
  // Worked numbers: 250000 with scalar -100 is 2500; 328084 feet over 3.28084 is 100000 metres,
  // for z as well as x; elevation 1234 with scalar -10 is 123.4. With a custom divisor the
  // elevation scalar still applies to the time: 20 / 2 / 2 gives -5. The last case sets both
  // elevation and time, so picking the wrong formula would show.
  const Case cases[] = {
      {"negative scalar divides",
       {.coordinate_scalar = -100},
       MeasurementSystem::Meters,
       250000,
       -300,
       spatial,
       {2500.0, -3.0, 0.0}},
      {"zero scalar is one", {}, MeasurementSystem::Meters, 7, 8, spatial, {7.0, 8.0, 0.0}},
      {"positive scalar multiplies",
       {.coordinate_scalar = 10},
       MeasurementSystem::Meters,
       7,
       8,
       spatial,
       {70.0, 80.0, 0.0}},
      {"feet become metres",
       {.receiver_datum_elevation = 328084},
       MeasurementSystem::Feet,
       328084,
       0,
       spatial,
       {100000.0, 0.0, 100000.0}},
      {"spatial datum elevation",
       {.elevation_scalar = -10, .receiver_datum_elevation = 1234},
       MeasurementSystem::Meters,
       0,
       0,
       spatial,
       {0.0, 0.0, 123.4}},
      {"temporal uphole time in seconds",
       {.uphole_time_receiver = 20},
       MeasurementSystem::Meters,
       0,
       0,
       temporal,
       {0.0, 0.0, -0.02}},
      {"temporal with custom divisor",
       {.elevation_scalar = -2, .uphole_time_receiver = 20},
       MeasurementSystem::Meters,
       0,
       0,
       ZAxisSetting{2.0, ZAxisType::Temporal},
       {0.0, 0.0, -5.0}},
      {"any takes the spatial formula",
       {.receiver_datum_elevation = 50, .uphole_time_receiver = 20},
       MeasurementSystem::Meters,
       0,
       0,
       ZAxisSetting{std::nullopt, ZAxisType::Any},
       {0.0, 0.0, 50.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = testing::open_fixture(one_trace(c.extras, c.unit, c.x, c.y));
    expect_point(trace_position(file.traces()[0], file, c.z_axis), c.expected);
  }
}

// The step is negative because samples run downwards from the trace position. An axis of type Any
// counts as temporal here, whereas trace_position treats it as spatial, so the two functions must
// not be made to share that choice.
TEST(SegyTraceZStep, FollowsIntervalOverridesUnitsAndAxis) {
  struct Case {
    std::string name;
    ZAxisSetting z_axis;
    std::uint16_t interval;
    // Empty means the interval from the file is used.
    std::optional<double> override_interval;
    MeasurementSystem unit;
    // Empty means the unit from the file is used.
    std::optional<MeasurementSystem> override_depth_unit;
    double expected;
  };
  // A temporal step divides the interval by 1000 unless a divisor is set: 4000 gives -4, and with
  // 1e6 it gives -0.004. A spatial step takes the interval undivided and converts only feet, 4000
  // / 3.28084. A zero interval is read as one, which keeps the samples from collapsing onto a
  // single level.
  const Case cases[] = {
      {"temporal milliseconds",
       {std::nullopt, ZAxisType::Temporal},
       4000,
       {},
       MeasurementSystem::Meters,
       {},
       -4.0},
      {"any is temporal here",
       {std::nullopt, ZAxisType::Any},
       4000,
       {},
       MeasurementSystem::Meters,
       {},
       -4.0},
      {"custom divisor",
       {1e6, ZAxisType::Temporal},
       4000,
       {},
       MeasurementSystem::Meters,
       {},
       -0.004},
      {"override interval",
       {std::nullopt, ZAxisType::Spatial},
       4000,
       2.5,
       MeasurementSystem::Meters,
       {},
       -2.5},
      {"zero interval counts as one",
       {std::nullopt, ZAxisType::Spatial},
       0,
       {},
       MeasurementSystem::Meters,
       {},
       -1.0},
      {"feet",
       {std::nullopt, ZAxisType::Spatial},
       4000,
       {},
       MeasurementSystem::Feet,
       {},
       4000 / -3.28084},
      {"depth unit override wins",
       {std::nullopt, ZAxisType::Spatial},
       4000,
       {},
       MeasurementSystem::Feet,
       MeasurementSystem::Meters,
       -4000.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = testing::open_fixture(one_trace({}, c.unit, 0, 0, c.interval));
    ::segy::SegySettings settings;
    // Both setters are called in every case; passing an empty optional leaves the file's own value
    // in force.
    settings.set_override_sample_interval(c.override_interval);
    settings.set_override_trace_depth_units(c.override_depth_unit);
    EXPECT_DOUBLE_EQ(trace_z_step(file, settings, c.z_axis), c.expected);
  }
}

// The offset is the origin minus a reference point: the start of the navigation line if it has at
// least two points, otherwise the first trace's header position. A time trace on a spatial axis,
// or a depth trace on a temporal one, is refused.
TEST(SegyOriginOffset, MovesTheFirstTraceOntoTheOriginUnlessItsTypeContradictsTheAxis) {
  struct Case {
    std::string name;
    TraceIdentifierCode first_trace;
    ZAxisType axis;
    // How many points of the two-point line below are passed on.
    std::size_t navigation_points;
    std::optional<std::array<double, 3>> expected;
    // Empty marks a case that must succeed, and expected must then hold a value, since it is
    // dereferenced without a check.
    std::string error;
  };
  // The text is compared exactly, so both full stops at the end belong to it.
  const std::string spatial_error =
      "File (type: SEGY 2D) cannot be parsed into a valid geometry: Trace with a type of "
      "(TimeDomainSeismic) cannot have an offset when working with a spatial z-axis..";
  const std::string temporal_error =
      "File (type: SEGY 2D) cannot be parsed into a valid geometry: Trace with a type of "
      "(DepthDomainSeismic) cannot have an offset when working with a temporal z-axis..";
  // The first trace lies at (1000, 2000, 50) by its header; the navigation line starts at (1, 2,
  // 3).
  const Case cases[] = {
      {"time trace on spatial axis",
       TraceIdentifierCode::TimeDomainSeismic,
       ZAxisType::Spatial,
       0,
       {},
       spatial_error},
      {"depth trace on temporal axis",
       TraceIdentifierCode::DepthDomainSeismic,
       ZAxisType::Temporal,
       0,
       {},
       temporal_error},
      {"depth trace on spatial axis", TraceIdentifierCode::DepthDomainSeismic, ZAxisType::Spatial,
       0, std::array{-900.0, -1800.0, -40.0}, ""},
      {"time trace on any axis", TraceIdentifierCode::TimeDomainSeismic, ZAxisType::Any, 0,
       std::array{-900.0, -1800.0, -40.0}, ""},
      {"one navigation point is ignored", TraceIdentifierCode::Unknown, ZAxisType::Spatial, 1,
       std::array{-900.0, -1800.0, -40.0}, ""},
      {"navigation line start is the reference", TraceIdentifierCode::Unknown, ZAxisType::Spatial,
       2, std::array{99.0, 198.0, 7.0}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fixture = one_trace({.receiver_datum_elevation = 50, .trace_id = c.first_trace},
                             MeasurementSystem::Meters, 1000, 2000);
    // A second trace at the same place; the extras still hold one entry, so the type and elevation
    // under test are those of the first trace.
    fixture.file.traces.push_back(fixture.file.traces[0]);
    const auto file = testing::open_fixture(fixture);
    ::segy::SegySettings settings;
    // Against the header position this gives 100 - 1000, 200 - 2000 and 10 - 50, that is (-900,
    // -1800, -40); against the line's start (1, 2, 3) it gives (99, 198, 7).
    settings.set_origin(std::array{100.0, 200.0, 10.0});
    const std::vector<Point> line = {{1, 2, 3}, {5, 5, 5}};
    const auto offset = origin_offset(file, settings, {std::nullopt, c.axis},
                                      std::span(line).first(c.navigation_points));
    if (!c.error.empty()) {
      ASSERT_FALSE(offset.has_value());
      EXPECT_EQ(offset.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(offset.has_value()) << offset.error().text();
    // The outer level is success or failure, the inner one whether there is an offset; an origin
    // is set here, so the inner one is expected to be filled. Exact comparison works because the
    // numbers are whole.
    EXPECT_EQ(**offset, *c.expected);
  }
}

// The same time trace on a spatial axis is refused above when an origin is set. Without one the
// call succeeds with an empty optional, so callers must tell "no offset" apart from an error.
TEST(SegyOriginOffset, WithoutAnOriginNothingIsChecked) {
  const auto file = testing::open_fixture(
      one_trace({.trace_id = TraceIdentifierCode::TimeDomainSeismic}, MeasurementSystem::Meters));
  const auto offset = origin_offset(file, {}, {std::nullopt, ZAxisType::Spatial}, {});
  ASSERT_TRUE(offset.has_value());
  EXPECT_FALSE(offset->has_value());
}

}  // namespace
}  // namespace kel_parsers::segy
