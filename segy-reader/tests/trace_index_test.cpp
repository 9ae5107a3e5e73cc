// The trace index: fixed and variable walks, limits, filters, the line map and extremes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <kel_testing/peak_memory.hpp>
#include <string>

#include "open_bytes.hpp"
#include "segy/segy_file.hpp"
#include "segy_writer.hpp"

namespace segy {
namespace {

using testing::Bytes;
using testing::FileSpec;
using testing::open_bytes;

// Builds small grid files, opens them from memory or disk and checks the index that results. Trace
// i gets inline 1 + i / crosslines and crossline 1 + i % crosslines, and tests change single
// traces before writing. `fixed` chooses the walk: fixed-length files are stepped through with one
// trace length, variable ones by the sample count of each trace. The BothWalks tests run with
// either value, and the others cover where the two walks differ.
FileSpec grid_file(std::size_t traces, std::size_t samples, std::size_t crosslines, bool fixed) {
  FileSpec file_layout;
  file_layout.fixed_length = fixed;
  file_layout.traces = testing::grid_traces(traces, samples, crosslines);
  return file_layout;
}

TEST(FixedWalk, IgnoresATrailingPartialTrace) {
  Bytes bytes = testing::write_segy(grid_file(11, 8, 5, true));
  // Each trace is a 240-byte header and 8 × 4 bytes of samples. Cutting 136 of these 272 bytes
  // leaves ten whole traces and half of the eleventh.
  bytes.resize(bytes.size() - (240 + 32) / 2);
  const auto file = open_bytes(bytes);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  EXPECT_EQ(file->trace_count(), 10u);
}

TEST(VariableWalk, ATraceRunningPastTheEndFails) {
  Bytes bytes = testing::write_segy(grid_file(3, 8, 5, false));
  // Only the last sample is missing, yet the open fails, where the fixed walk would leave the
  // trace out.
  bytes.resize(bytes.size() - 4);
  const auto file = open_bytes(bytes);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message(), "Last trace incomplete: File may be corrupt.");
}

TEST(VariableWalk, FollowsEachTracesOwnSampleCount) {
  FileSpec file_layout = grid_file(3, 0, 5, false);
  // The binary header says 2, but the traces hold 2, 5 and 1 samples. Using 2 for the second trace
  // would make the walk take its third sample for the next header.
  file_layout.samples_per_trace = 2;
  file_layout.traces[0].samples = {1, 2};
  file_layout.traces[1].samples = {3, 4, 5, 6, 7};
  file_layout.traces[2].samples = {8};
  const auto file = open_bytes(testing::write_segy(file_layout));
  ASSERT_TRUE(file.has_value()) << file.error().message();
  ASSERT_EQ(file->trace_count(), 3u);
  EXPECT_EQ(file->trace_data(file->traces()[1]).value(), (std::vector<float>{3, 4, 5, 6, 7}));
  EXPECT_EQ(file->trace_data(file->traces()[2]).value(), (std::vector<float>{8}));
  EXPECT_EQ(file->traces()[1].no_samples, 5);
}

TEST(VariableWalk, TracesThatLeaveTheirCountAtZeroHoldTheBinaryHeaderCount) {
  FileSpec file_layout = grid_file(4, 6, 2, false);
  // With a count of 0 in each trace header, the walk must step by the binary header's 6 samples,
  // or it would take samples for the next header.
  for (auto& trace : file_layout.traces) trace.header_samples = 0;
  const auto file = open_bytes(testing::write_segy(file_layout));
  ASSERT_TRUE(file.has_value()) << file.error().message();
  ASSERT_EQ(file->trace_count(), 4u);
  EXPECT_EQ(file->traces()[3].no_samples, 6);
  EXPECT_EQ(file->trace_data(file->traces()[3]).value(),
            (std::vector<float>{3, 3.25f, 3.5f, 3.75f, 4, 4.25f}));
}

TEST(VariableWalk, AnUnreadableHeaderIsReportedNotDropped) {
  FileSpec file_layout = grid_file(3, 4, 3, false);
  // The value is a finite float but far too large for a 32-bit integer, so converting it fails.
  // The small integers in the other coordinates read as floats close to zero and convert.
  file_layout.traces[1].x_ensemble = 0x7F7FFFFF;  // as Float32: 3.4e38
  SegySettings settings;
  settings.set_override_coordinate_format(SampleFormatCode::Float32);
  const auto file = open_bytes(testing::write_segy(file_layout), settings);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message(),
            "Could not convert 340282350000000000000000000000000000000 to Float32.");
}

// The fixed walk knows where the next trace starts without the failed header, so it can go on. It
// tolerates one failure; a second one, or one in the first trace, fails the open.
TEST(FixedWalk, SkipsOneUnreadableHeaderAfterTheFirst) {
  SegySettings settings;
  settings.set_override_coordinate_format(SampleFormatCode::Float32);
  constexpr std::int32_t kHuge = 0x7F7FFFFF;

  FileSpec file_layout = grid_file(4, 4, 4, true);
  file_layout.traces[2].x_ensemble = kHuge;
  auto file = open_bytes(testing::write_segy(file_layout), settings);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  ASSERT_EQ(file->trace_count(), 3u);
  // The third trace is gone, so index 2 now holds the file's fourth trace, with crossline 4.
  EXPECT_EQ(file->traces()[2].crossline_no, 4);

  // The third trace is still unreadable from above, which makes this the second failure.
  file_layout.traces[3].x_ensemble = kHuge;
  EXPECT_TRUE(
      open_bytes(testing::write_segy(file_layout), settings).error().is<errors::FloatConversion>());

  // Starting from a fresh layout leaves the first trace as the only unreadable one.
  file_layout = grid_file(4, 4, 4, true);
  file_layout.traces[0].x_ensemble = kHuge;
  EXPECT_TRUE(
      open_bytes(testing::write_segy(file_layout), settings).error().is<errors::FloatConversion>());
}

// The parameter is passed to grid_file as `fixed`.
class BothWalks : public ::testing::TestWithParam<bool> {};

TEST_P(BothWalks, DimensionOverridesLimitTheHeadersRead) {
  SegySettings settings;
  // 2 × 3 = 6 traces are indexed of the 10 stored.
  settings.set_override_dim_x(2);
  settings.set_override_dim_y(3);
  const auto file = open_bytes(testing::write_segy(grid_file(10, 4, 5, GetParam())), settings);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  ASSERT_EQ(file->trace_count(), 6u);
  // Line numbers are derived from the position: inline = i / 2, crossline = i % 2.
  EXPECT_EQ(file->traces()[5].inline_no, 2);
  EXPECT_EQ(file->traces()[5].crossline_no, 1);
}

TEST_P(BothWalks, InlineFilterKeepsOnlyMatchingTraces) {
  SegySettings settings;
  // Both ends of the range are included, so {2, 2} keeps inline 2 alone: the traces at positions
  // 3, 4 and 5 of the file.
  settings.set_inline_min_max(SegySettings::MinMax{2, 2});
  const auto file = open_bytes(testing::write_segy(grid_file(9, 4, 3, GetParam())), settings);
  ASSERT_EQ(file->trace_count(), 3u);
  for (const Trace& t : file->traces()) EXPECT_EQ(t.inline_no, 2);
  // trace_by_lines takes the crossline first. Positions are counted after filtering, so trace(0)
  // is the file's fourth trace.
  EXPECT_EQ(file->trace_by_lines(1, 2), file->trace(0));
  EXPECT_EQ(file->trace_by_lines(1, 1), nullptr);
}

TEST_P(BothWalks, LaterTraceWinsTheLineMap) {
  FileSpec file_layout = grid_file(4, 4, 2, GetParam());
  // The last trace takes over the numbers of the first. All four stay in the index, but the map
  // holds three pairs, and the first trace can be reached only by position.
  file_layout.traces[3].inline_no = 1;
  file_layout.traces[3].crossline_no = 1;
  const auto file = open_bytes(testing::write_segy(file_layout));
  ASSERT_EQ(file->trace_count(), 4u);
  EXPECT_EQ(file->trace_by_lines(1, 1), file->trace(3));
  EXPECT_EQ(file->line_pair_count(), 3u);
}

TEST_P(BothWalks, SmallerSampleCountOverrideShortensTracesAndRewritesTheBinaryHeader) {
  SegySettings settings;
  settings.set_override_dim_z(3);
  const auto file = open_bytes(testing::write_segy(grid_file(4, 5, 2, GetParam())), settings);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  EXPECT_EQ(file->bin_header().no_samples, 3);
  EXPECT_EQ(file->bin_header().fixed_length_trace_flag, FixedLengthTraces::Yes);
  EXPECT_EQ(file->traces()[1].no_samples, 3);
  // The walk still steps over all 5 stored samples: 3600 bytes of file headers, two trace headers
  // and the 20 bytes of the first trace give 4100. Stepping by the 3 samples kept would give 4092,
  // inside the second header.
  EXPECT_EQ(file->traces()[1].data_start, 3600u + 2 * 240 + 20);
  EXPECT_EQ(file->trace_data(file->traces()[1]).value(), (std::vector<float>{1, 1.25f, 1.5f}));
}

INSTANTIATE_TEST_SUITE_P(FixedAndVariable, BothWalks, ::testing::Bool());

TEST(FixedWalk, SampleCountOverrideBeyondTheStoredTracesIsRejected) {
  SegySettings settings;
  settings.set_override_dim_z(6);
  const auto file = open_bytes(testing::write_segy(grid_file(4, 5, 2, true)), settings);
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message(),
            "Error in settings: override_dim_z (6) is larger than the 5 samples per trace stored "
            "in the file");
}

TEST(VariableWalk, SampleCountOverrideOnlyBoundsEachTrace) {
  SegySettings settings;
  settings.set_override_dim_z(6);
  const auto file = open_bytes(testing::write_segy(grid_file(2, 5, 2, false)), settings);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  // The two fields differ here: data_length covers the 5 samples stored, 5 × 4 = 20 bytes, while
  // no_samples repeats the override.
  EXPECT_EQ(file->traces()[0].data_length, 20u);
  EXPECT_EQ(file->traces()[0].no_samples, 6);
}

// A file whose headers say its traces hold no samples, stretched by ftruncate to 20 GiB: every
// byte after what the test wrote reads as zero and costs no disk. Read as traces of headers
// alone it would be tens of millions of traces.
TEST(HugeSparseFiles, TracesWithoutSamplesAreRefusedInBoundedMemory) {
  // The braces make the value 64 bits wide before the shift; 20 << 30 does not fit in an int.
  constexpr std::uint64_t kSparseLength = std::uint64_t{20} << 30;
  struct Case {
    std::string name;
    bool fixed;
    // Samples of the one trace written before the sparse part; the binary header gives none.
    std::size_t first_trace_samples;
    std::string message;
  };
  // In the last case the first trace is valid, so the walk reaches the zero bytes after it and
  // must refuse the second header it reads there.
  const Case cases[] = {
      {"fixed length", true, 0,
       "Invalid header: the binary header declares fixed-length traces of 0 samples"},
      {"variable length", false, 0,
       "Invalid header: trace no. 1 gives no sample count, and the binary header gives none "
       "either"},
      {"variable length after a trace with samples", false, 5,
       "Invalid header: trace no. 2 gives no sample count, and the binary header gives none "
       "either"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileSpec file_layout = grid_file(1, c.first_trace_samples, 1, c.fixed);
    file_layout.samples_per_trace = 0;
    const testing::TempFile file(testing::write_segy(file_layout));
    std::filesystem::resize_file(file.path(), kSparseLength);
    // In a child whose heap may not pass 1 GiB: an allocation sized from the file's length
    // would fail there and end it.
    EXPECT_EXIT(
        {
          const kel_testing::PeakMemory memory;
          testing::limit_heap(std::uint64_t{1} << 30);
          const auto opened = SegyFile::open(file.path(), {});
          const bool refused = !opened.has_value() && opened.error().message() == c.message;
          if (!refused) std::fputs(opened ? "opened" : opened.error().message().c_str(), stderr);
          const std::uint64_t peak = memory.peak_bytes();
          if (peak >= (std::uint64_t{512} << 20)) std::fprintf(stderr, "peak RSS %lu", peak);
          std::exit(refused && peak < (std::uint64_t{512} << 20) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// The extremes are positions in the index, not line numbers, so each is looked up with trace().
// Crossline 99 occurs once, so its position, 6, can be checked directly; the smallest crossline,
// 1, is shared by several traces.
TEST(LineExtremes, FindTheSmallestAndLargestLineNumbers) {
  FileSpec file_layout = grid_file(12, 2, 4, true);
  file_layout.traces[5].inline_no = -7;
  file_layout.traces[6].crossline_no = 99;
  const auto file = open_bytes(testing::write_segy(file_layout));
  const auto inlines = file->inline_extremes();
  ASSERT_TRUE(inlines.has_value());
  EXPECT_EQ(file->trace(inlines->first)->inline_no, -7);
  EXPECT_EQ(file->trace(inlines->second)->inline_no, 3);
  const auto crosslines = file->crossline_extremes();
  EXPECT_EQ(file->trace(crosslines->first)->crossline_no, 1);
  EXPECT_EQ(crosslines->second, 6u);
}

TEST(LineExtremes, AnEmptyIndexHasNone) {
  SegySettings settings;
  // The grid has inline 1 only, so the filter removes everything. The open still succeeds, and
  // lookups answer with an empty optional or a null pointer.
  settings.set_inline_min_max(SegySettings::MinMax{100, 200});
  const auto file = open_bytes(testing::write_segy(grid_file(3, 2, 3, true)), settings);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->trace_count(), 0u);
  EXPECT_FALSE(file->inline_extremes().has_value());
  EXPECT_FALSE(file->crossline_extremes().has_value());
  EXPECT_EQ(file->trace(0), nullptr);
  EXPECT_EQ(file->trace_by_lines(1, 1), nullptr);
}

TEST(LineMap, FindsEveryPairOfALargeGrid) {
  // 5000 traces at 70 per inline fill 71 inlines and leave 30 traces in the 72nd.
  const auto file = open_bytes(testing::write_segy(grid_file(5000, 1, 70, true)));
  ASSERT_EQ(file->trace_count(), 5000u);
  EXPECT_EQ(file->line_pair_count(), 5000u);
  for (std::size_t i = 0; i < 5000; ++i) {
    const Trace& t = file->traces()[i];
    // Comparing addresses shows that the map leads to the entry in traces() itself and not to an
    // equal copy.
    EXPECT_EQ(file->trace_by_lines(t.crossline_no, t.inline_no), &t);
  }
  // Crossline 71 does not exist but inline 71 does, so swapping the two arguments would find a
  // trace here.
  EXPECT_EQ(file->trace_by_lines(71, 1), nullptr);
}

}  // namespace
}  // namespace segy
