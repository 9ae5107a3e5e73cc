// A RESQML grid streamed to the Kel test server over TLS arrives as the grid read in memory.
#include <gtest/gtest.h>

#include "kel_parsers/resqml/resqml.hpp"
#include "kel_parsers/resqml/uuid.hpp"
#include "reader_upload.hpp"

namespace kel_parsers::resqml {
namespace {

TEST(ResqmlUpload, SampleGridArrivesWithPointsPropertiesAndNodeFlags) {
  const std::filesystem::path folder = "../shared/testdata/resqml";
  auto options = default_reader_options();
  options.sub_feature_id = parse_uuid("9dbb079e-c91d-11eb-9293-80e650222718")->bytes;

  auto in_memory = parse_file(folder, "tic_tac_toe.epc", options, InMemoryTarget{}).get();
  ASSERT_TRUE(in_memory.has_value()) << in_memory.error().text();
  const auto feature = kel_parsers::testing::stream_to_test_server(
      [&](auto target) {
        return parse_file(folder, "tic_tac_toe.epc", options, std::move(target));
      },
      {300, 301, 302});

  const auto& grid = std::get<kel_geometry::SGrid>(in_memory->parts.at(0).kind);
  ASSERT_EQ(feature.parts.size(), 1u);
  const auto& part = feature.parts[0];
  EXPECT_EQ(part.header.feature_type(), proto::SGrid);
  EXPECT_TRUE(part.footer_received);
  ASSERT_EQ(part.points.size(), grid.points.size());
  for (std::size_t i = 0; i < grid.points.size(); ++i) {
    EXPECT_EQ(part.points[i],
              (kel_testing::UploadedPoint{grid.points[i].x, grid.points[i].y, grid.points[i].z}))
        << i;
  }
  ASSERT_EQ(part.properties.size(), 3u);
  for (const auto& property : part.properties) EXPECT_EQ(property.value_count, 9u);
  const auto& flags = grid.node_flags->flag_data();
  ASSERT_EQ(part.flags.count(proto::NodeFlags), 1u);
  EXPECT_EQ(part.flags.at(proto::NodeFlags), std::string(flags.begin(), flags.end()));
  EXPECT_TRUE(feature.collection.footer_received);
}

}  // namespace
}  // namespace kel_parsers::resqml
