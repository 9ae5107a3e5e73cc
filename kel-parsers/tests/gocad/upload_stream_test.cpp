// A GOCAD surface of two faces streamed to the Kel test server over TLS arrives as the import
// builds it in memory: both parts with their points, triangles and vertex property.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kel_parsers/gocad/import.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "reader_upload.hpp"

namespace kel_parsers::gocad {
namespace {

TEST(GocadUpload, TwoFacesWithAPropertyArriveWhole) {
  // 3,000 vertices per face: more than one batch of points for the first face.
  std::string text =
      "GOCAD TSurf 1\nHEADER {\nname:horizon\n}\nPROPERTIES amp\nESIZES 1\nNO_DATA_VALUES -99\n";
  int id = 1;
  for (int face = 0; face < 2; ++face) {
    text += "TFACE\n";
    const int first = id;
    for (int i = 0; i < 3000; ++i, ++id) {
      text += "PVRTX " + std::to_string(id) + " " + std::to_string(i) + " " + std::to_string(face) +
              " 10 " + (i % 50 == 0 ? "-99" : std::to_string(i) + ".5") + "\n";
    }
    for (int i = first; i + 2 < id; i += 3) {
      text += "TRGL " + std::to_string(i) + " " + std::to_string(i + 1) + " " +
              std::to_string(i + 2) + "\n";
    }
  }
  text += "END\n";
  auto folder = kel_testing::TemporaryDirectory::create("gocad-upload");
  ASSERT_TRUE(folder.has_value());
  std::ofstream(folder->path() / "horizon.ts", std::ios::binary) << text;

  auto in_memory = parse_file(folder->path(), "horizon.ts", std::nullopt, InMemoryTarget{}).get();
  ASSERT_TRUE(in_memory.has_value()) << in_memory.error().text();
  const auto feature = kel_parsers::testing::stream_to_test_server(
      [&](auto target) {
        return parse_file(folder->path(), "horizon.ts", std::nullopt, std::move(target));
      },
      {300});

  EXPECT_TRUE(feature.collection.footer_received);
  ASSERT_EQ(feature.parts.size(), 2u);
  for (std::size_t p = 0; p < 2; ++p) {
    const auto& tin = std::get<kel_geometry::Tin>(in_memory->parts[p].kind);
    const auto& part = feature.parts[p];
    EXPECT_EQ(part.header.feature_type(), proto::Tin);
    EXPECT_TRUE(part.footer_received);
    ASSERT_EQ(part.points.size(), tin.points.size());
    EXPECT_EQ(part.points.back(), (kel_testing::UploadedPoint{2999, static_cast<double>(p), -10}));
    ASSERT_EQ(part.primitives.size(), tin.triangles.size());
    EXPECT_EQ(part.primitives[1], (std::vector<std::uint64_t>{3, 4, 5}));
    ASSERT_EQ(part.properties.size(), 1u);
    const auto& amp = std::get<kel_geometry::NumericColumn<double>>(tin.header.properties[0].data);
    EXPECT_THAT(part.properties[0].values.floats().floats(),
                ::testing::ElementsAreArray(amp.values));
    EXPECT_THAT(part.properties[0].values.floats().missing(),
                ::testing::ElementsAreArray(amp.missing));
  }
}

}  // namespace
}  // namespace kel_parsers::gocad
