// Streaming a reader through the upload collection to the Kel test server over TLS, as the import
// driver does, for the readers' upload tests: what the server reassembled is then compared with
// what the same reader builds in memory.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_network/sending_geometry/collection.hpp"
#include "kel_testing/test_server.hpp"
#include "kel_testing/uploaded_feature.hpp"
#include "sequence_support.hpp"

namespace kel_parsers::testing {

// Starts a test server, lends `parse_file` an upload target on it (feature properties numbered
// from `feature_property_ids`), finishes the collection the reader gives back as the driver does
// and returns the feature the server stored; a failure on the way is a test failure and an empty
// feature.
template <typename ParseFile>
kel_testing::UploadedFeature stream_to_test_server(
    ParseFile parse_file, std::vector<std::optional<std::int64_t>> feature_property_ids = {}) {
  namespace upload = kel_network::sending_geometry;
  auto server = kel_testing::TestServer::start(upload::test_support::upload_scenario());
  if (!server) {
    ADD_FAILURE() << server.error().message;
    return {};
  }
  auto [result_sender, results] = kel_helper::make_bounded_channel<upload::CreateCallHandle>(1);
  upload::UploadTarget target{
      upload::test_support::test_options(upload::test_support::create_commit(*server)),
      upload::UploadContext{.feature_property_ids = std::move(feature_property_ids),
                            .result_sender = std::move(result_sender),
                            .connection = upload::test_support::connection_to(*server)}};
  auto collection = parse_file(std::move(target)).get();
  EXPECT_TRUE(collection.has_value()) << collection.error().text();
  if (!collection) return {};
  EXPECT_TRUE(upload::finish_collection(std::move(*collection)));
  auto call = results.try_receive();
  EXPECT_TRUE(call.has_value());
  if (!call) return {};
  const auto reply = call->wait_for(std::chrono::seconds(60));
  EXPECT_TRUE(reply.has_value() && reply->has_value())
      << (reply ? upload::create_call_failure_text(*reply).value_or("") : "timeout");
  const auto uploads = server->uploads();
  EXPECT_EQ(uploads.size(), 1u);
  return uploads.empty() ? kel_testing::UploadedFeature{} : uploads.front();
}

// The one TIN part of a mesh reader arrived whole: the same points and triangles in order, with
// the part's and the collection's footer and the collection's one colour attribute.
inline void expect_same_tin(const kel_geometry::SubdividedGeometry& expected,
                            const kel_testing::UploadedFeature& feature) {
  ASSERT_EQ(expected.parts.size(), 1u);
  ASSERT_EQ(feature.parts.size(), 1u);
  const auto& tin = std::get<kel_geometry::Tin>(expected.parts[0].kind);
  const kel_testing::UploadedGeometry& part = feature.parts[0];
  EXPECT_EQ(part.header.feature_type(), proto::Tin);
  EXPECT_TRUE(part.footer_received);
  ASSERT_EQ(part.points.size(), tin.points.size());
  for (std::size_t i = 0; i < tin.points.size(); ++i) {
    EXPECT_EQ(part.points[i],
              (kel_testing::UploadedPoint{tin.points[i].x, tin.points[i].y, tin.points[i].z}))
        << i;
  }
  ASSERT_EQ(part.primitives.size(), tin.triangles.size());
  for (std::size_t i = 0; i < tin.triangles.size(); ++i) {
    const auto& t = tin.triangles[i].indices;
    EXPECT_EQ(part.primitives[i], (std::vector<std::uint64_t>{t[0], t[1], t[2]})) << i;
  }
  EXPECT_TRUE(feature.collection.footer_received);
  EXPECT_EQ(feature.collection.header.feature_attribute_values_size(), 1);
}

// The first message of part `part` that carries `item`, as a position in the stream.
inline std::size_t first_message_of(const kel_testing::UploadedFeature& feature, int part,
                                    proto::CreateFeatureStream::MsgCase item) {
  for (std::size_t i = 0; i < feature.stream.size(); ++i) {
    if (feature.stream[i].part == part && feature.stream[i].item == item) return i;
  }
  return feature.stream.size();
}

// The mesh readers send a part's triangles before its points: the first triangle batch precedes
// the first point batch.
inline void expect_triangles_before_points(const kel_testing::UploadedFeature& feature) {
  const std::size_t triangles =
      first_message_of(feature, 0, proto::CreateFeatureStream::kPrimitiveBuffer);
  const std::size_t points = first_message_of(feature, 0, proto::CreateFeatureStream::kPointBuffer);
  ASSERT_LT(points, feature.stream.size());
  EXPECT_LT(triangles, points);
}

}  // namespace kel_parsers::testing
