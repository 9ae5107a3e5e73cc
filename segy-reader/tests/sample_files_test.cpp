// The public sample files: 5 inlines × 5 crosslines × 50 IBM samples, in both byte orders.
#include <gtest/gtest.h>

#include <cmath>

#include "segy/segy_file.hpp"

namespace segy {
namespace {

// Opens the two sample surveys through SegyFile and hands each opened file to one shared check, so
// both byte orders and both ways of access must give identical headers, line numbers and sample
// values. The tests differ in the path, settings and access mode they pass to open. The relative
// paths resolve against the working directory of the test process.
constexpr const char* kBigEndian = "../shared/testdata/segy/small.sgy";
constexpr const char* kLittleEndian = "../shared/testdata/segy/small-lsb.sgy";

void expect_small_survey(const SegyFile& file) {
  EXPECT_EQ(file.bin_header().sample_format_code, SampleFormatCode::IbmFloat32);
  EXPECT_EQ(file.bin_header().no_samples, 50);
  EXPECT_EQ(file.bin_header().sample_interval, 4000);
  ASSERT_EQ(file.trace_count(), 25u);
  // The extremes hold trace indices, not line numbers, so each goes through trace() before its
  // line number is compared.
  EXPECT_EQ(file.trace(file.inline_extremes()->first)->inline_no, 1);
  EXPECT_EQ(file.trace(file.inline_extremes()->second)->inline_no, 5);
  EXPECT_EQ(file.trace(file.crossline_extremes()->first)->crossline_no, 20);
  EXPECT_EQ(file.trace(file.crossline_extremes()->second)->crossline_no, 24);
  // Sample k of inline i, crossline x holds i + x / 100 + k / 100000.
  for (std::int32_t il = 1; il <= 5; ++il) {
    for (std::int32_t xl = 20; xl <= 24; ++xl) {
      // The crossline comes first in this lookup, the inline second.
      const Trace* trace = file.trace_by_lines(xl, il);
      ASSERT_NE(trace, nullptr);
      EXPECT_EQ(trace->no_samples, 50);
      const auto data = file.trace_data(*trace);
      ASSERT_TRUE(data.has_value()) << data.error().message();
      ASSERT_EQ(data->size(), 50u);
      for (std::size_t k = 0; k < 50; ++k) {
        // Inline 2, crossline 21, sample 3 should read 2 + 0.21 + 0.00003 = 2.21003.
        EXPECT_NEAR((*data)[k], il + xl / 100.0 + k / 100000.0, 1e-5);
      }
    }
  }
  EXPECT_EQ(file.text_header_lines().size(), 40u);
  EXPECT_EQ(file.text_header_lines()[0].substr(0, 3), "C 1");
}

TEST(SampleFiles, BigEndianSurveyReads) {
  const auto file = SegyFile::open(kBigEndian, {});
  ASSERT_TRUE(file.has_value()) << file.error().message();
  EXPECT_FALSE(file->bin_header().binary_flag_direction_is_le);
  expect_small_survey(*file);
}

TEST(SampleFiles, LittleEndianSurveyReadsWithAndWithoutTheOverride) {
  SegySettings le;
  le.set_override_to_le(true);
  // The default settings leave the byte order to be found from the file; the second pass states
  // it.
  for (const auto& settings : {SegySettings{}, le}) {
    const auto file = SegyFile::open(kLittleEndian, settings);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    EXPECT_TRUE(file->bin_header().binary_flag_direction_is_le);
    expect_small_survey(*file);
  }
}

TEST(SampleFiles, PositionedReadsGiveTheSameSurvey) {
  const auto file = SegyFile::open(kBigEndian, {}, FileAccess::Read);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  expect_small_survey(*file);
}

}  // namespace
}  // namespace segy
