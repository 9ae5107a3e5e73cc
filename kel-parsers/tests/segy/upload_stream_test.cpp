// SEG-Y imports streamed to the Kel test server over TLS arrive as they were built in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kel_parsers/segy/segy.hpp"
#include "reader_upload.hpp"
#include "segy_files.hpp"

namespace kel_parsers::segy {
namespace {

TEST(SegyUpload, AVoxetOfManyValuesArrivesInSeveralBatches) {
  // 10 x 20 traces of 30 samples: 6,000 values, more than one batch.
  testing::SegyFixture fixture;
  fixture.file.traces = testing::survey(100, 10, 200, 20, 30);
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
  EXPECT_GT(uploaded.batches, 1u);
  const auto& expected = std::get<kel_geometry::NumericColumn<float>>(
      std::get<kel_geometry::Voxet>(in_memory->parts[0].kind).header.properties[0].data);
  EXPECT_EQ(uploaded.value_count, expected.values.size());
  EXPECT_THAT(uploaded.values.floats32().floats(), ::testing::ElementsAreArray(expected.values));
  EXPECT_THAT(uploaded.values.floats32().missing(), ::testing::ElementsAreArray(expected.missing));
}

}  // namespace
}  // namespace kel_parsers::segy
