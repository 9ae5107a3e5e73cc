// SEG-Y imports streamed to the Kel test server over TLS arrive as they were built in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kel_parsers/segy/segy.hpp"
#include "reader_upload.hpp"
#include "segy_files.hpp"

namespace kel_parsers::segy {
namespace {

// Parses one SEG-Y file twice with the same options, once into memory and once through a streaming
// target, and takes the in-memory voxet as the reference. What arrives must equal it value for
// value, so the test checks the transport and batching, not whether the parser decodes correctly.
TEST(SegyUpload, AVoxetOfManyValuesArrivesInSeveralBatches) {
  // 10 x 20 traces of 30 samples: 6,000 values, more than one batch.
  testing::SegyFixture fixture;
  fixture.file.traces = testing::survey(100, 10, 200, 20, 30);
  // Leaves a hole inside the survey: trace 5 is the sixth crossline of the first inline. The line
  // ranges stay 10 x 20, so the voxet has a cell without a trace in each of its 30 layers, and the
  // comparison of missing entries below has something to compare.
  fixture.file.traces.erase(fixture.file.traces.begin() + 5);
  testing::SegyFolder folder;
  const auto name = folder.write("survey.sgy", testing::write_fixture(fixture));
  const SegyImportSettings options = testing::options_for(ZAxisType::Temporal);

  auto in_memory =
      parse_file<SegyLayout::Voxet>(folder.path(), name, options, InMemoryTarget{}).get();
  ASSERT_TRUE(in_memory.has_value()) << in_memory.error().text();
  const auto feature = kel_parsers::testing::stream_to_test_server(
      [&](auto target) {
        return parse_file<SegyLayout::Voxet>(folder.path(), name, options, std::move(target));
      },
      {200});
  ASSERT_EQ(feature.parts.size(), 1u);
  EXPECT_TRUE(feature.collection.footer_received);
  EXPECT_TRUE(feature.parts[0].footer_received);
  EXPECT_EQ(feature.collection.header.feature_attribute_values_size(), 3);
  ASSERT_EQ(feature.parts[0].properties.size(), 1u);
  const auto& uploaded = feature.parts[0].properties[0];
  // Keeps the fixture honest: if all values fitted one batch, the comparisons below would pass
  // without showing that batches are joined in order.
  EXPECT_GT(uploaded.batches, 1u);
  const auto& expected = std::get<kel_geometry::NumericColumn<float>>(
      std::get<kel_geometry::Voxet>(in_memory->parts[0].kind).header.properties[0].data);
  EXPECT_EQ(uploaded.value_count, expected.values.size());
  EXPECT_THAT(uploaded.values.floats32().floats(), ::testing::ElementsAreArray(expected.values));
  EXPECT_THAT(uploaded.values.floats32().missing(), ::testing::ElementsAreArray(expected.missing));
}

TEST(SegyUpload, RevisionTwoFilesArriveWithTheSamplesAndPositionsWritten) {
  // Three inlines of three crosslines, four samples per trace: trace t lies at
  // (1000 + 10 * crossline step, 2000 + 20 * inline step) and its sample k holds t + k / 4.
  constexpr std::size_t kTraces = 9;
  constexpr std::size_t kSamples = 4;
  // Since k / 4 stays below 1, each trace and sample pair has its own value, such as 4.75 for t =
  // 4, k = 3, and a swapped trace or sample shows up. Quarters are exact in a float, so the
  // comparisons need no tolerance.
  const auto sample = [](std::size_t t, std::size_t k) {
    return static_cast<float>(t) + static_cast<float>(k) / 4;
  };
  for (const std::int32_t additional : {0, 1, 2}) {
    for (const bool fixed : {true, false}) {
      SCOPED_TRACE(::testing::Message() << additional << " additional headers, fixed " << fixed);
      testing::SegyFixture fixture;
      fixture.file.revision = {2, 0};
      fixture.file.additional_trace_headers = additional;
      // Only the flag varies, as every trace keeps four samples; the expected values are therefore
      // the same on both passes.
      fixture.file.fixed_length = fixed;
      fixture.file.traces = testing::survey(1, 3, 1, 3, kSamples);
      fixture.unit = ::segy::MeasurementSystem::Meters;
      testing::SegyFolder folder;
      const auto name = folder.write("rev2.sgy", testing::write_fixture(fixture));
      const SegyImportSettings options = testing::options_for(ZAxisType::Spatial);

      const auto points = kel_parsers::testing::stream_to_test_server(
          [&](auto target) {
            return parse_file<SegyLayout::Points>(folder.path(), name, options, std::move(target));
          },
          {200});
      ASSERT_EQ(points.parts.size(), 1u);
      const auto& part = points.parts[0];
      ASSERT_EQ(part.points.size(), kTraces);
      ASSERT_EQ(part.properties.size(), 1u);
      const auto& vectors = part.properties[0].values.vec_floats32();
      ASSERT_EQ(vectors.floats_size(), static_cast<int>(kTraces));
      for (std::size_t t = 0; t < kTraces; ++t) {
        // Traces run crossline fastest: t = 5 is crossline step 2 of inline step 1, so it lies at
        // (1020, 2020).
        const double x = 1000.0 + 10.0 * static_cast<double>(t % 3);
        const double y = 2000.0 + 20.0 * static_cast<double>(t / 3);
        EXPECT_EQ(part.points[t], (kel_testing::UploadedPoint{x, y, 0})) << t;
        // As points, the samples of a trace stay together as one vector: t = 5 gives 5, 5.25, 5.5,
        // 5.75.
        std::vector<float> expected;
        for (std::size_t k = 0; k < kSamples; ++k) expected.push_back(sample(t, k));
        EXPECT_THAT(vectors.floats(static_cast<int>(t)).vec(),
                    ::testing::ElementsAreArray(expected))
            << t;
      }

      const auto voxet = kel_parsers::testing::stream_to_test_server(
          [&](auto target) {
            return parse_file<SegyLayout::Voxet>(folder.path(), name, options, std::move(target));
          },
          {200});
      ASSERT_EQ(voxet.parts.size(), 1u);
      ASSERT_EQ(voxet.parts[0].properties.size(), 1u);
      // Cells run crossline fastest, then inline, then down the samples.
      std::vector<float> cells;
      // The same file read as a voxet turns that order around, with the sample as the outer loop:
      // trace t's sample k lands in cell 9k + t, so cell 23 holds 5.5, from t = 5, k = 2.
      for (std::size_t k = 0; k < kSamples; ++k) {
        for (std::size_t t = 0; t < kTraces; ++t) cells.push_back(sample(t, k));
      }
      EXPECT_THAT(voxet.parts[0].properties[0].values.floats32().floats(),
                  ::testing::ElementsAreArray(cells));
    }
  }
}

}  // namespace
}  // namespace kel_parsers::segy
