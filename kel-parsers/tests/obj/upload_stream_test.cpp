// The OBJ import streamed through the upload collection to the Kel test server over TLS: what the
// server reassembles is what the same import builds in memory.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "kel_parsers/obj/import.hpp"
#include "reader_upload.hpp"
#include "test_support.hpp"

namespace kel_parsers::obj {
namespace {

// A grid of `kSide` × `kSide` vertices as one object of quads, then a second object of one
// triangle over three of the grid's vertices. With the default 47 the grid has 4,232 triangles
// (more than one batch of 4,096) and 2,209 points (less than one).
std::string two_objects(int kSide = 47) {
  std::string text = "o grid\n";
  for (int j = 0; j < kSide; ++j) {
    for (int i = 0; i < kSide; ++i) text += fmt::format("v {} {} {}\n", i * 10.0, j * 10.0, i % 5);
  }
  for (int j = 0; j + 1 < kSide; ++j) {
    for (int i = 0; i + 1 < kSide; ++i) {
      const int a = j * kSide + i + 1;
      text += fmt::format("f {} {} {} {}\n", a, a + 1, a + kSide + 1, a + kSide);
    }
  }
  return text + "o cap\nf 1 2 48\n";
}

class ObjUpload : public testing::ObjFolder {};

TEST_F(ObjUpload, TinArrivesWhole) {
  write("model.obj", two_objects());
  auto in_memory = parse_file(folder(), "model.obj", std::nullopt, InMemoryTarget{}).get();
  ASSERT_TRUE(in_memory.has_value()) << in_memory.error().text();
  const auto& tin = std::get<kel_geometry::Tin>(in_memory->parts.at(0).kind);
  ASSERT_EQ(tin.triangles.size(), 4233u);

  const kel_testing::UploadedFeature feature =
      kel_parsers::testing::stream_to_test_server([&](auto target) {
        return parse_file(folder(), "model.obj", std::nullopt, std::move(target));
      });
  ASSERT_EQ(feature.collection.header.feature_attribute_values_size(), 1);
  const auto& colour = feature.collection.header.feature_attribute_values(0);
  ASSERT_TRUE(colour.has_color_value());
  EXPECT_EQ(colour.color_value().a(), 1.0F);
  EXPECT_EQ(colour.color_value().g(), 1.0F);
  EXPECT_EQ(colour.color_value().r() + colour.color_value().b(), 0.0F);

  kel_parsers::testing::expect_same_tin(*in_memory, feature);
  ASSERT_EQ(feature.parts.size(), 1u);
  EXPECT_EQ(feature.parts[0].primitive_batches, 2u);
}

TEST_F(ObjUpload, AModelsTrianglesGoOutBeforeItsPoints) {
  // 65 × 65: 4,225 points and 8,192 triangles, so both fill a batch while they are pushed and the
  // batch pushed first goes out first.
  write("model.obj", two_objects(65));
  const kel_testing::UploadedFeature feature =
      kel_parsers::testing::stream_to_test_server([&](auto target) {
        return parse_file(folder(), "model.obj", std::nullopt, std::move(target));
      });
  kel_parsers::testing::expect_triangles_before_points(feature);
  ASSERT_EQ(feature.parts.size(), 1u);
  EXPECT_EQ(feature.parts[0].points.size(), 65u * 65u + 3u);  // the cap copies its three
  EXPECT_EQ(feature.parts[0].primitives.size(), 64u * 64u * 2u + 1u);
}

}  // namespace
}  // namespace kel_parsers::obj
