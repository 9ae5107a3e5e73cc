// An Isatis export streamed through the upload collection to the Kel test server over TLS: what
// the server reassembles is what the same import builds in memory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kel_parsers/isatis/import.hpp"
#include "reader_upload.hpp"
#include "test_files.hpp"

namespace kel_parsers::isatis {
namespace {

TEST(IsatisUpload, AGridOfSeveralBatchesArrivesWhole) {
  testing::TempFolder folder;
  // 20 x 20 x 12 cells: more than one batch of 4,096 values per property.
  std::string bytes = testing::grid_block(20, 20, 12) +
                      "# csv_file=Y\n"
                      "# field=2, type=alpha, f_type=Integer, name=\"facies\", ffff=\"none\"\n"
                      "# field=1, type=numeric, f_type=Decimal, name=\"depth\"\n";
  std::vector<double> depths;
  std::vector<bool> missing;
  for (int k = 0; k < 4800; ++k) {
    const bool absent = k % 97 == 5;
    depths.push_back(absent ? 0.0 : k * 0.5);
    missing.push_back(absent);
    bytes += (absent ? std::string("x") : fmt::format("{}", k * 0.5)) + "," +
             (k % 3 == 0 ? "none" : fmt::format("f{}", k % 3)) + "\n";
  }
  folder.write("block.csv", bytes);

  const kel_testing::UploadedFeature feature = kel_parsers::testing::stream_to_test_server(
      [&](auto target) {
        return parse_file(folder.path(), "block.csv", std::nullopt, std::move(target));
      },
      {200, 201});
  // Half a cell below the first cell centre at (0, 0, 0).
  EXPECT_EQ(feature.collection.header.origin().x(), -0.5);
  EXPECT_EQ(feature.collection.header.origin().z(), -0.5);
  ASSERT_EQ(feature.parts.size(), 1u);
  const kel_testing::UploadedGeometry& voxet = feature.parts[0];
  EXPECT_EQ(voxet.header.feature_type(), proto::Voxet);
  EXPECT_TRUE(voxet.footer_received);
  ASSERT_EQ(voxet.properties.size(), 2u);
  const auto& depth = voxet.properties[0];
  EXPECT_EQ(depth.value_count, 4800u);
  EXPECT_GT(depth.batches, 1u);
  EXPECT_THAT(depth.values.floats().floats(), ::testing::ElementsAreArray(depths));
  EXPECT_THAT(depth.values.floats().missing(), ::testing::ElementsAreArray(missing));
  const auto& facies = voxet.properties[1];
  ASSERT_EQ(facies.values.strings().strings_size(), 4800);
  EXPECT_TRUE(facies.values.strings().missing(3));
  EXPECT_EQ(facies.values.strings().strings(4), "f1");
}

}  // namespace
}  // namespace kel_parsers::isatis
