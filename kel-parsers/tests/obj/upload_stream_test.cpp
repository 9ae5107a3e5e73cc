// The OBJ import streamed through the upload collection to the Kel test server over TLS: what the
// server reassembles is what the same import builds in memory.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "kel_network/sending_geometry/collection.hpp"
#include "kel_parsers/obj/import.hpp"
#include "sequence_support.hpp"
#include "test_support.hpp"

namespace kel_parsers::obj {
namespace {

namespace upload = kel_network::sending_geometry;

constexpr auto kBound = std::chrono::seconds(20);

// A grid of 47 × 47 vertices as one object of 4,232 triangles (more than one batch of 4,096),
// then a second object of one triangle over three of the grid's vertices.
std::string two_objects() {
  constexpr int kSide = 47;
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

// The driver's part of one upload: the target lent to the reader and the call's result channel.
struct DriverSide {
  explicit DriverSide(const kel_testing::TestServer& server)
      : DriverSide(server, kel_helper::make_bounded_channel<upload::CreateCallHandle>(1)) {}

  upload::UploadTarget target;
  kel_helper::BoundedChannelReceiver<upload::CreateCallHandle> results;

 private:
  DriverSide(const kel_testing::TestServer& server,
             std::pair<kel_helper::BoundedChannelSender<upload::CreateCallHandle>,
                       kel_helper::BoundedChannelReceiver<upload::CreateCallHandle>>
                 channel)
      : target{upload::test_support::test_options(upload::test_support::create_commit(server)),
               upload::UploadContext{.feature_property_ids = {},
                                     .result_sender = std::move(channel.first),
                                     .connection = upload::test_support::connection_to(server)}},
        results(std::move(channel.second)) {}
};

class ObjUpload : public testing::ObjFolder {};

TEST_F(ObjUpload, TinArrivesWhole) {
  write("model.obj", two_objects());
  auto in_memory = parse_file(folder(), "model.obj", std::nullopt, InMemoryTarget{}).get();
  ASSERT_TRUE(in_memory.has_value()) << in_memory.error().text();
  const auto& tin = std::get<kel_geometry::Tin>(in_memory->parts.at(0).kind);
  ASSERT_EQ(tin.triangles.size(), 4233u);

  auto server = kel_testing::TestServer::start(upload::test_support::upload_scenario());
  ASSERT_TRUE(server.has_value()) << server.error().message;
  DriverSide driver(*server);
  auto collection = parse_file(folder(), "model.obj", std::nullopt, std::move(driver.target)).get();
  ASSERT_TRUE(collection.has_value()) << collection.error().text();
  ASSERT_TRUE(upload::finish_collection(std::move(*collection)).has_value());
  auto call = driver.results.try_receive();
  ASSERT_TRUE(call.has_value());
  const auto result = call->wait_for(kBound);
  ASSERT_TRUE(result.has_value() && result->has_value())
      << (result ? upload::create_call_failure_text(*result).value_or("") : "timeout");

  const auto uploads = server->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const kel_testing::UploadedFeature& feature = uploads.front();
  ASSERT_EQ(feature.collection.header.feature_attribute_values_size(), 1);
  const auto& colour = feature.collection.header.feature_attribute_values(0);
  ASSERT_TRUE(colour.has_color_value());
  EXPECT_EQ(colour.color_value().a(), 1.0F);
  EXPECT_EQ(colour.color_value().g(), 1.0F);
  EXPECT_EQ(colour.color_value().r() + colour.color_value().b(), 0.0F);

  ASSERT_EQ(feature.parts.size(), 1u);
  const kel_testing::UploadedGeometry& part = feature.parts.front();
  EXPECT_EQ(part.header.feature_type(), proto::Tin);
  EXPECT_TRUE(part.footer_received);
  EXPECT_EQ(part.primitive_batches, 2u);
  std::vector<kel_testing::UploadedPoint> points;
  for (const auto& p : tin.points) points.push_back({p.x, p.y, p.z});
  std::vector<std::vector<std::uint64_t>> triangles;
  for (const auto& t : tin.triangles) triangles.push_back({t.indices.begin(), t.indices.end()});
  EXPECT_EQ(part.points, points);
  EXPECT_EQ(part.primitives, triangles);
}

}  // namespace
}  // namespace kel_parsers::obj
