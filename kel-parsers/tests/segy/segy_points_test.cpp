// The point-set and line imports: positions from trace headers or a navigation line, segments,
// vector values and their failures.
#include "kel_parsers/segy/segy_points.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/segy/segy.hpp"
#include "segy_files.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::Point;
using kel_geometry::Segment;
using VectorColumn = kel_geometry::OptionalColumn<std::vector<float>>;

// Writes the fixture to a file of its own and imports it with the given layout. The result is
// taken with get() while the local folder is still in scope, so the path stays usable until the
// import has finished.
template <SegyLayout layout>
std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> import_file(
    const testing::SegyFixture& fixture, SegyImportSettings options = {}) {
  testing::SegyFolder folder;
  const auto name = folder.write("line.sgy", testing::write_fixture(fixture));
  return parse_file<layout>(folder.path(), name, options, InMemoryTarget{}).get();
}

// Tests below rely on what this gives: trace i lies at (1000 + 10 i, 2000, 0) by its header, and
// its sample j is i + j / 4. Changing the shape or the unit shifts the expected numbers in several
// of them.
testing::SegyFixture line_of(std::int32_t traces, std::size_t samples = 4) {
  testing::SegyFixture fixture;
  fixture.file.traces = testing::survey(1, 1, 1, traces, samples);
  fixture.unit = ::segy::MeasurementSystem::Meters;
  return fixture;
}

// Serves both layouts, so a test can compare them with the same code. The reference points into
// the geometry, which has to outlive it; a first part of another kind makes std::get throw, which
// fails the test.
const std::vector<Point>& points_of(const kel_geometry::SubdividedGeometry& geometry) {
  const auto& kind = geometry.parts.at(0).kind;
  if (const auto* points = std::get_if<kel_geometry::PointSet>(&kind)) return points->points;
  return std::get<kel_geometry::MultiLine>(kind).points;
}

// The name check does not stop the test, but a first property of another column type makes
// std::get throw. As with points_of, the reference is good only while the geometry lives.
const VectorColumn& values_of(const kel_geometry::SubdividedGeometry& geometry) {
  const auto& kind = geometry.parts.at(0).kind;
  const auto& header = std::holds_alternative<kel_geometry::PointSet>(kind)
                           ? std::get<kel_geometry::PointSet>(kind).header
                           : std::get<kel_geometry::MultiLine>(kind).header;
  EXPECT_EQ(header.properties.at(0).name, "trace_data");
  return std::get<VectorColumn>(header.properties.at(0).data);
}

// The size check is fatal because the loop indexes both vectors, yet it leaves only this function:
// the calling test goes on. The tolerance allows for rounding in interpolated positions, and the
// index is printed to tell which point is off.
void expect_points(const std::vector<Point>& actual, const std::vector<Point>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << i;
    EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << i;
    EXPECT_NEAR(actual[i].z, expected[i].z, 1e-9) << i;
  }
}

TEST(SegyPointSet, OnePointPerTraceCarryingItsSamples) {
  auto fixture = line_of(3, 5);
  // The last trace is cut to three samples while the others keep five, so the file no longer has
  // one trace length and the flag below has to say so.
  fixture.file.traces[2].samples.resize(3);
  fixture.file.fixed_length = false;
  SegyImportSettings options = testing::options_for(ZAxisType::Temporal);
  // Keeps every second sample counted from the first: indices 0, 2 and 4 of a five-sample trace, 0
  // and 2 of the short one.
  options.general_segy_settings.set_step_by(2);
  const auto geometry = import_file<SegyLayout::Points>(fixture, options);
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  expect_points(points_of(*geometry), {{1000, 2000, 0}, {1010, 2000, 0}, {1020, 2000, 0}});
  const auto& values = values_of(*geometry);
  ASSERT_EQ(values.size(), 3u);
  // Trace 0 holds 0, 0.25, 0.5, 0.75, 1 before the step and trace 2 holds 2, 2.25, 2.5, which
  // leaves three and two values. Rows may thus differ in length within one column.
  EXPECT_EQ(values[0], (std::vector<float>{0.0F, 0.5F, 1.0F}));
  EXPECT_EQ(values[2], (std::vector<float>{2.0F, 2.5F}));

  const auto& attributes = geometry->header.attributes;
  // Fatal, since the attributes are read by position below; their order is therefore part of what
  // is tested.
  ASSERT_EQ(attributes.size(), 5u);
  EXPECT_EQ(kel_geometry::fmt_attribute_key(attributes[3].first), "m_sample_interval");
  EXPECT_EQ(std::get<double>(attributes[3].second), -4.0);  // the file's step, not twice it
  EXPECT_EQ(kel_geometry::fmt_attribute_key(attributes[4].first), "m_trace_max_length");
  // The longest trace as stored in the file: five samples, though the step keeps only three of
  // them.
  EXPECT_EQ(std::get<std::int64_t>(attributes[4].second), 5);
}

// Traces are spaced by the length of the whole line divided by the number of traces less one, the
// first and last landing on its ends. The header coordinates are then not used.
TEST(SegyPointSet, ANavigationLinePlacesTracesEvenlyAlongIt) {
  struct Case {
    std::string name;
    std::int32_t traces;
    std::vector<Point> line;
    std::vector<Point> expected;
  };
  // The first line is 40 long, so five traces lie 10 apart and the third falls on the corner. The
  // second is 50 long, so its middle trace is at 25. A line of zero length and a single trace are
  // the cases where a careless division by length or by traces less one would go wrong.
  const Case cases[] = {
      {"five traces on two segments",
       5,
       {{0, 0, 0}, {20, 0, 0}, {20, 0, 20}},
       {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {20, 0, 10}, {20, 0, 20}}},
      {"three traces, z interpolated",
       3,
       {{0, 0, 0}, {0, 30, 40}},
       {{0, 0, 0}, {0, 15, 20}, {0, 30, 40}}},
      {"coincident points", 3, {{7, 8, 9}, {7, 8, 9}}, {{7, 8, 9}, {7, 8, 9}, {7, 8, 9}}},
      {"one trace", 1, {{1, 2, 3}, {4, 5, 6}}, {{1, 2, 3}}},
      {"one navigation point falls back to the headers",
       2,
       {{1, 2, 3}},
       {{1000, 2000, 0}, {1010, 2000, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SegyImportSettings options = testing::options_for(ZAxisType::Spatial);
    options.navigation_line = navigation_lines::Parsed{c.line};
    const auto points = import_file<SegyLayout::Points>(line_of(c.traces), options);
    ASSERT_TRUE(points.has_value()) << points.error().text();
    expect_points(points_of(*points), c.expected);
    // Both layouts must place traces alike, so the same expectation is used for each.
    const auto line = import_file<SegyLayout::Line>(line_of(c.traces), options);
    ASSERT_TRUE(line.has_value()) << line.error().text();
    expect_points(points_of(*line), c.expected);
  }
}

// Both bounds are inclusive, repeated inline numbers are all kept, and the result is not sorted:
// 102 comes last because it is last in the file.
TEST(SegyInlineFilter, KeepsTheTracesBetweenTheBoundsInFileOrder) {
  testing::SegyFixture fixture;
  for (const std::int32_t inline_no : {99, 100, 101, 101, 103, 102}) {
    testing::TraceSpec trace;
    trace.inline_no = inline_no;
    // Holds the trace's index in the file, so the two traces of inline 101 can be told apart and
    // the order of the result can be checked.
    trace.crossline_no = static_cast<std::int32_t>(fixture.file.traces.size());
    trace.samples = {0.0};
    fixture.file.traces.push_back(trace);
  }
  const ::segy::SegyFile segy = testing::open_fixture(fixture);
  const auto inlines_of = [](const std::vector<const ::segy::Trace*>& traces) {
    std::vector<std::pair<std::int32_t, std::int32_t>> kept;
    for (const ::segy::Trace* trace : traces)
      kept.emplace_back(trace->inline_no, trace->crossline_no);
    return kept;
  };
  using Kept = std::vector<std::pair<std::int32_t, std::int32_t>>;
  EXPECT_EQ(inlines_of(filter_traces_by_inline(segy, 100, 102)),
            (Kept{{100, 1}, {101, 2}, {101, 3}, {102, 5}}));
  EXPECT_EQ(inlines_of(filter_traces_by_inline(segy, 103, 103)), (Kept{{103, 4}}));
  // Reversed bounds match nothing; they are not swapped.
  EXPECT_TRUE(filter_traces_by_inline(segy, 102, 100).empty());
  // Between the file's own extremes every trace is kept.
  EXPECT_EQ(filter_traces_by_inline(segy).size(), 6u);
}

// The first trace is at (1000, 2000, 0), so reaching (0, 0, 5) takes a shift of (-1000, -2000, 5).
// The second trace gets the same shift and stays 10 away.
TEST(SegyPointSet, AnOriginMovesTheFirstTraceOntoIt) {
  SegyImportSettings options = testing::options_for(ZAxisType::Spatial);
  options.general_segy_settings.set_origin(std::array{0.0, 0.0, 5.0});
  const auto geometry = import_file<SegyLayout::Points>(line_of(2), options);
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  expect_points(points_of(*geometry), {{0, 0, 5}, {10, 0, 5}});
}

// Segments hold zero-based point indices, one fewer than there are traces. A single trace gives no
// segment but still keeps its point and its values.
TEST(SegyLine, JoinsNeighbouringTracesInFileOrder) {
  struct Case {
    std::int32_t traces;
    std::vector<Segment> segments;
  };
  const Case cases[] = {
      {5, {{{0, 1}}, {{1, 2}}, {{2, 3}}, {{3, 4}}}},
      {1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.traces);
    const auto geometry = import_file<SegyLayout::Line>(line_of(c.traces));
    ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
    const auto& line = std::get<kel_geometry::MultiLine>(geometry->parts.at(0).kind);
    EXPECT_EQ(line.points.size(), static_cast<std::size_t>(c.traces));
    EXPECT_EQ(line.segments, c.segments);
    EXPECT_EQ(values_of(*geometry).size(), static_cast<std::size_t>(c.traces));
  }
}

TEST(SegyPointSet, AnEmptyTraceIndexGivesAnEmptyPartUnlessAnOriginIsSet) {
  SegyImportSettings options;
  // No trace of the fixture has an inline number in this range, so the filter leaves nothing to
  // import, which by itself is not an error.
  options.general_segy_settings.set_inline_min_max(std::array{500, 600});
  const auto points = import_file<SegyLayout::Points>(line_of(3), options);
  ASSERT_TRUE(points.has_value()) << points.error().text();
  EXPECT_TRUE(points_of(*points).empty());
  EXPECT_TRUE(values_of(*points).empty());
  // The last attribute is the maximum trace length, which has to be 0 when there is no trace to
  // measure.
  EXPECT_EQ(std::get<std::int64_t>(points->header.attributes.back().second), 0);
  const auto line = import_file<SegyLayout::Line>(line_of(3), options);
  ASSERT_TRUE(line.has_value()) << line.error().text();
  EXPECT_TRUE(std::get<kel_geometry::MultiLine>(line->parts.at(0).kind).segments.empty());

  // The shift to an origin is measured from the first trace, so with no traces it cannot be worked
  // out and the import is refused. Both layouts give the same text here, including the file type.
  options.general_segy_settings.set_origin(std::array{1.0, 2.0, 3.0});
  for (const auto& result : {import_file<SegyLayout::Points>(line_of(3), options),
                             import_file<SegyLayout::Line>(line_of(3), options)}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(),
              "File (type: SEGY 2D) cannot be parsed into a valid geometry: 2D SEGY with offset "
              "cannot be parsed if there are no traces.");
  }
}

TEST(SegyPointSet, UndecodableSamplesNameTheTraceAndTheImport) {
  auto fixture = line_of(3);
  fixture.file.raw_format_code = 4;  // fixed-point samples have no decoder
  // Taken from the library's own error, so the test does not repeat how that library words its
  // message around the text.
  const std::string reason =
      ::segy::SegyError(::segy::errors::BitConversionError{"FixPoint32 are obsolete."}).message();
  struct Case {
    std::string file_type;
    std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> result;
  };
  const Case cases[] = {{"SEGY (as points)", import_file<SegyLayout::Points>(fixture)},
                        {"SEGY 2D", import_file<SegyLayout::Line>(fixture)}};
  for (const Case& c : cases) {
    ASSERT_FALSE(c.result.has_value());
    // Traces are numbered from one, and the first one already fails. Unlike the refusal for a
    // missing first trace, this text names the file type by layout.
    EXPECT_EQ(c.result.error().text(), "File (type: " + c.file_type +
                                           ") cannot be parsed into a valid geometry: Trace no.1 "
                                           "contains invalid data:" +
                                           reason + ".");
  }
}

}  // namespace
}  // namespace kel_parsers::segy
