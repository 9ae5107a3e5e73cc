// Streaming a mesh reader through the upload collection to the Kel test server over TLS, and
// comparing what the server reassembled with the same reader's in-memory collection.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <utility>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_network/sending_geometry/collection.hpp"
#include "sequence_support.hpp"

namespace kel_parsers::mesh_upload {

namespace upload = kel_network::sending_geometry;

// Streams what `parse_file(target)` reads, finishes it as the import driver does and gives the
// feature the server stored.
template <typename ParseFile>
kel_testing::UploadedFeature stream(ParseFile parse_file) {
  auto server = kel_testing::TestServer::start(upload::test_support::upload_scenario());
  if (!server) {
    ADD_FAILURE() << server.error().message;
    return {};
  }
  auto [result_sender, results] = kel_helper::make_bounded_channel<upload::CreateCallHandle>(1);
  upload::UploadTarget target{
      upload::test_support::test_options(upload::test_support::create_commit(*server)),
      upload::UploadContext{.feature_property_ids = {},
                            .result_sender = std::move(result_sender),
                            .connection = upload::test_support::connection_to(*server)}};
  auto collection = parse_file(std::move(target)).get();
  EXPECT_TRUE(collection.has_value()) << collection.error().text();
  if (!collection) return {};
  EXPECT_TRUE(upload::finish_collection(std::move(*collection)));
  auto call = results.try_receive();
  EXPECT_TRUE(call.has_value());
  if (!call) return {};
  const auto reply = call->wait_for(std::chrono::seconds(20));
  EXPECT_TRUE(reply.has_value() && reply->has_value());
  const auto uploads = server->uploads();
  EXPECT_EQ(uploads.size(), 1u);
  return uploads.empty() ? kel_testing::UploadedFeature{} : uploads.front();
}

// The one TIN part arrived whole: the same points and triangles, in order, and its footer.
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

}  // namespace kel_parsers::mesh_upload
