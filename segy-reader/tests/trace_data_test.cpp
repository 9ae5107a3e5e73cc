// Reading samples: every format in both byte orders, thinning, single samples and failures.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "open_bytes.hpp"
#include "segy/segy_file.hpp"
#include "segy_writer.hpp"

namespace segy {
namespace {

using testing::Bytes;
using testing::FileSpec;
using testing::open_bytes;

// Values every format holds exactly: small, and non-negative for the unsigned ones.
std::vector<double> samples_for(SampleFormatCode format, std::size_t trace) {
  // The name's prefix picks the offsets. The last value of trace 2 is 2 × 10 + 6 = 26 for unsigned
  // formats, 26 - 30 = -4 for signed integers and -3.5 for floats, so everything also fits in 8
  // bits.
  const bool is_unsigned = name(format).starts_with("UInt");
  const bool is_integer = is_unsigned || name(format).starts_with("Int");
  std::vector<double> values;
  for (int k = 0; k < 7; ++k) {
    double v = static_cast<double>(trace) * 10 + k;
    if (!is_unsigned) v -= 30;
    if (!is_integer) v += 0.5;
    values.push_back(v);
  }
  return values;
}

// The parameters are the sample format, whether the file is little-endian and whether its traces
// have a fixed length.
class TraceDataFormats : public ::testing::TestWithParam<std::tuple<SampleFormatCode, bool, bool>> {
};

// Writes three traces of known samples, opens the bytes and reads them back in two ways: the whole
// trace, and sample by sample. The values are exact in every format listed, so the comparison
// needs no tolerance.
TEST_P(TraceDataFormats, ReadsEveryTraceAndSample) {
  const auto& [format, le, fixed] = GetParam();
  FileSpec file_layout;
  file_layout.format = format;
  file_layout.little_endian = le;
  file_layout.fixed_length = fixed;
  file_layout.traces = testing::grid_traces(3, 7, 3);
  for (std::size_t t = 0; t < 3; ++t) file_layout.traces[t].samples = samples_for(format, t);
  const auto file = open_bytes(testing::write_segy(file_layout));
  ASSERT_TRUE(file.has_value()) << file.error().message();
  ASSERT_EQ(file->trace_count(), 3u);
  for (std::size_t t = 0; t < 3; ++t) {
    const Trace& trace = file->traces()[t];
    // data_length counts bytes, not samples.
    EXPECT_EQ(trace.data_length, 7 * bytes_per_sample(format));
    const auto data = file->trace_data(trace);
    ASSERT_TRUE(data.has_value()) << data.error().message();
    const auto expected = samples_for(format, t);
    ASSERT_EQ(data->size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ((*data)[k], static_cast<float>(expected[k])) << name(format) << " " << k;
      // The single-sample read must agree with the whole-trace read at the same index.
      EXPECT_EQ(file->trace_point(trace, k).value(), (*data)[k]);
    }
  }
}

// 11 formats × 2 byte orders × 2 length modes give 44 cases. A format added here must also hold
// the values of samples_for exactly, and its name must start with "Int" or "UInt" if it is an
// integer format.
INSTANTIATE_TEST_SUITE_P(
    EveryDecodableFormat, TraceDataFormats,
    ::testing::Combine(::testing::Values(SampleFormatCode::IbmFloat32, SampleFormatCode::Int32,
                                         SampleFormatCode::Int16, SampleFormatCode::Float32,
                                         SampleFormatCode::Float64, SampleFormatCode::Int8,
                                         SampleFormatCode::Int64, SampleFormatCode::UInt32,
                                         SampleFormatCode::UInt16, SampleFormatCode::UInt64,
                                         SampleFormatCode::UInt8),
                       ::testing::Bool(), ::testing::Bool()));

// Opening needs no sample decoded, so such a file still gets an index with correct data lengths.
// The error appears only when samples are asked for, and is the same for a whole trace and for one
// point.
TEST(TraceData, FormatsWithoutDecoderOpenButFailEveryRead) {
  const std::pair<SampleFormatCode, std::string> cases[] = {
      {SampleFormatCode::Int24,
       "Bit conversion failed: Parsing of 24-bit integers is not implemented."},
      {SampleFormatCode::UInt24,
       "Bit conversion failed: Parsing of 24-bit integers is not implemented."},
      {SampleFormatCode::FixPoint32, "Bit conversion failed: FixPoint32 are obsolete."},
  };
  for (const auto& [format, text] : cases) {
    FileSpec file_layout;
    file_layout.format = format;
    file_layout.traces = testing::grid_traces(2, 5, 2);
    const auto file = open_bytes(testing::write_segy(file_layout));
    ASSERT_TRUE(file.has_value()) << file.error().message();
    EXPECT_EQ(file->traces()[1].data_length, 5 * bytes_per_sample(format));
    EXPECT_EQ(file->trace_data(file->traces()[1]).error().message(), text);
    EXPECT_EQ(file->trace_point(file->traces()[1], 0).error().message(), text);
  }
}

// A step of 3 over 10 samples keeps indexes 0, 3, 6 and 9. trace_point counts stored samples
// instead, so index 4 gives sample 4 and not the fifth thinned one.
TEST(TraceData, StepByThinsTheSamples) {
  FileSpec file_layout;
  file_layout.format = SampleFormatCode::Int16;
  file_layout.traces = testing::grid_traces(1, 10, 1);
  for (int k = 0; k < 10; ++k) file_layout.traces[0].samples[k] = k;
  SegySettings settings;
  settings.set_step_by(3);
  const auto file = open_bytes(testing::write_segy(file_layout), settings);
  EXPECT_EQ(file->trace_data(file->traces()[0]).value(), (std::vector<float>{0, 3, 6, 9}));
  EXPECT_EQ(file->trace_point(file->traces()[0], 4).value(), 4.0f);  // no thinning here
}

TEST(TracePoint, TheSampleCountIsOutOfBounds) {
  FileSpec file_layout;
  file_layout.traces = testing::grid_traces(2, 50, 2);
  const auto file = open_bytes(testing::write_segy(file_layout));
  const Trace& trace = file->traces()[0];
  // Sample k of trace t is t + k / 4 in these grids, so the last of 50 samples in trace 0 is 49 /
  // 4 = 12.25.
  EXPECT_EQ(file->trace_point(trace, 49).value(), 12.25f);
  EXPECT_EQ(file->trace_point(trace, 50).error().message(),
            "Error getting trace: Idx (50) trace point is out of bounds.");
  // SIZE_MAX times the sample size wraps around in 64 bits, so the index must be refused before an
  // offset is worked out from it.
  EXPECT_TRUE(file->trace_point(trace, SIZE_MAX).error().is<errors::TracePointOutOfBounds>());
}

// Trace is a plain record that a caller can change, so each read has to check its position and
// length against the file again.
TEST(TraceData, RecordsThatDidNotComeFromTheWalkAreChecked) {
  FileSpec file_layout;
  file_layout.traces = testing::grid_traces(1, 4, 1);
  const auto file = open_bytes(testing::write_segy(file_layout));
  const std::uint64_t length = file->file_length();

  Trace beyond = file->traces()[0];
  // The trace holds 4 samples of 4 bytes. Claiming 20 bytes instead of 16 puts its end 4 bytes
  // past the end of the file, hence length + 4 in the message.
  beyond.data_length = 20;
  EXPECT_EQ(file->trace_data(beyond).error().message(),
            fmt::format("Error getting trace: SEG-Y Mapping is too short (is {}-bytes, needs to be "
                        "{}-bytes)",
                        length, length + 4));
  // Index 4 lies within the 20 bytes the record claims, but its bytes lie beyond the file, so
  // checking against data_length alone would not be enough.
  EXPECT_TRUE(file->trace_point(beyond, 4).error().is<errors::TracePointOutOfBounds>());

  Trace far = beyond;
  // Adding the 20 bytes to this start wraps around to 17, which would look like a range inside the
  // file. The check must hold without relying on that sum.
  far.data_start = UINT64_MAX - 2;
  EXPECT_TRUE(file->trace_data(far).error().is<errors::ShortSEGY>());
  EXPECT_TRUE(file->trace_point(far, 0).error().is<errors::TracePointOutOfBounds>());

  Trace uneven = file->traces()[0];
  // 10 bytes are two whole samples and 2 bytes over; the read fails instead of dropping the
  // remainder.
  uneven.data_length = 10;
  EXPECT_EQ(file->trace_data(uneven).error().message(),
            "Error getting trace: data binary length (10) not divisible by datum length (4-bit "
            "(IbmFloat32))");
}

// The line numbers come from the position and the override, as in the index: trace 5 with a width
// of 2 gives inline 5 / 2 = 2 and crossline 5 % 2 = 1. The file's own grid is 3 wide, so its
// header says crossline 3. The other fields still come from the header.
TEST(TraceHeaderOnDemand, DecodesTheFullHeaderWithTheIndexedLineNumbers) {
  FileSpec file_layout;
  file_layout.traces = testing::grid_traces(6, 3, 3);
  SegySettings settings;
  settings.set_override_dim_x(2);
  const auto file = open_bytes(testing::write_segy(file_layout), settings);
  const Trace& trace = file->traces()[5];
  const auto header = file->trace_header(trace);
  ASSERT_TRUE(header.has_value()) << header.error().message();
  EXPECT_EQ(header->trace_sequence_in_file, 6);
  EXPECT_EQ(header->inline_no, 2);
  EXPECT_EQ(header->crossline_no, 1);
  EXPECT_EQ(header->x_ensemble, 1005);
  EXPECT_EQ(header->sample_interval, 4000);
}

// Bytes in memory that count the reads made of them.
class CountingSource final : public ByteSource {
 public:
  // The counter belongs to the caller and must outlive the source. SegyFile takes ownership of the
  // source, so a count kept inside it would be out of the test's reach.
  explicit CountingSource(Bytes bytes, std::size_t& reads)
      : inner_(std::move(bytes)), reads_(reads) {}
  std::uint64_t size() const noexcept override { return inner_.size(); }
  std::expected<std::span<const std::byte>, std::error_code> read(
      std::uint64_t offset, std::size_t length, std::vector<std::byte>& scratch) const override {
    // read() is const, yet this compiles because the constness covers the reference and not the
    // number it refers to.
    ++reads_;
    return inner_.read(offset, length, scratch);
  }

 private:
  MemorySource inner_;
  std::size_t& reads_;
};

TEST(TraceDataWindow, TracesInFileOrderCostOneReadPerWindow) {
  // 3,000 traces of 240 + 100 × 4 bytes: 1,920,000 bytes, two windows of 1 MiB.
  FileSpec file_layout;
  file_layout.format = SampleFormatCode::Float32;
  file_layout.traces = testing::grid_traces(3000, 100, 50);
  std::size_t reads = 0;
  const auto file =
      SegyFile::open(std::make_unique<CountingSource>(testing::write_segy(file_layout), reads), {});
  ASSERT_TRUE(file.has_value()) << file.error().message();

  // Opening the file reads from the source as well, so the count starts again here.
  reads = 0;
  ReadWindow window = file->read_window();
  for (const Trace& trace : file->traces()) {
    const auto through_window = file->trace_data(trace, window);
    ASSERT_TRUE(through_window.has_value()) << through_window.error().message();
    // The read without the window is the reference and adds one to the count for each trace.
    ASSERT_EQ(*through_window, file->trace_data(trace).value());
  }
  // One read per trace alone, and two for the windows.
  EXPECT_EQ(reads, file->trace_count() + 2);

  // Out of order, the window moves and the samples stay right.
  for (const std::size_t position : {2999u, 0u, 1500u, 1499u}) {
    // The positions jump to the end, back to the start, to the middle and then one trace
    // backwards, so a window that could only move forwards would fail.
    const Trace& trace = *file->trace(position);
    EXPECT_EQ(file->trace_data(trace, window).value(), file->trace_data(trace).value());
    // The first sample of each trace equals its position, which also catches both reads returning
    // the same wrong trace.
    EXPECT_EQ(file->trace_data(trace, window).value().front(), static_cast<float>(position));
  }
}

}  // namespace
}  // namespace segy
