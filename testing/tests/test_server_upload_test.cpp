// create_feature2 over TLS: a profile-shaped upload is reassembled and described; a stream that
// breaks its order, ends without the collection's footer or is cancelled stores nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server_test_support.hpp"

namespace kel_testing {
namespace {

using namespace test_support;
using testing::ElementsAre;

constexpr std::size_t kBatch = 4096;

class TestServerUpload : public testing::Test {
 protected:
  // A collection with a position line of 5000 points in two batches and a horizon with a depth
  // property, as the profile upload sends it.
  std::vector<proto::CreateFeatureStream> profile_stream() {
    const auto commit = create_commit(stubs_);
    auto collection = header_item(collection_, proto::SubdividedGeometry);
    auto* header = collection.mutable_header();
    header->set_name("Profile 7");
    header->set_feature_class_id(10);
    header->set_commit_id(commit);
    header->mutable_srs()->set_srs_id(7);
    auto* attribute = header->add_feature_attribute_values();
    attribute->set_name("Author");
    attribute->set_id(100);
    attribute->set_string_value("Ada");

    auto horizon = header_item(horizon_, proto::MultiLine, collection_);
    auto* depth = horizon.mutable_header()->add_properties();
    depth->set_name("depth");
    depth->set_tpe(proto::Float64);
    depth->set_feature_property_id(200);

    proto::CreateFeatureStream depths;
    auto* values = depths.mutable_property_buffer();
    values->set_id(horizon_);
    values->mutable_floats()->add_floats(10.5);
    values->mutable_floats()->add_floats(0.0);
    values->mutable_floats()->add_missing(false);
    values->mutable_floats()->add_missing(true);

    return {collection,
            header_item(position_, proto::MultiLine, collection_),
            points_item(position_, 0, kBatch),
            horizon,
            points_item(horizon_, 0, 2),
            segments_item(horizon_, {{0, 1}}),
            depths,
            points_item(position_, kBatch, 904),
            segments_item(position_, {{0, 4999}}),
            footer_item(position_),
            footer_item(horizon_),
            footer_item(collection_)};
  }

  TestServer server_ = start_server();
  Stubs stubs_{server_.make_channel()};
  const std::string collection_ = id_bytes('c');
  const std::string position_ = id_bytes('p');
  const std::string horizon_ = id_bytes('h');
};

TEST_F(TestServerUpload, ProfileIsReassembledAndDescribed) {
  const auto result = upload(stubs_, profile_stream());
  ASSERT_TRUE(result.status.ok()) << result.status.error_message();
  ASSERT_TRUE(result.reply.has_response()) << result.reply.error().message();
  const auto& description = result.reply.response().feature_description();
  EXPECT_EQ(description.name(), "Profile 7");
  EXPECT_EQ(description.type(), proto::SubdividedGeometry);
  EXPECT_EQ(description.feature_class_id(), 10);
  EXPECT_EQ(description.additional_metadata().vertex_count(), 5002);
  EXPECT_EQ(description.box().o().z(), -1.0);
  EXPECT_EQ(description.box().u().x(), 4999.0);

  const auto uploads = server_.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const auto& feature = uploads[0];
  EXPECT_EQ(feature.id, description.id());
  EXPECT_EQ(feature.collection.header.feature_attribute_values(0).string_value(), "Ada");
  ASSERT_EQ(feature.parts.size(), 2u);
  const auto& position = feature.parts[0];
  ASSERT_EQ(position.points.size(), 5000u);
  EXPECT_EQ(position.point_batches, 2u);
  EXPECT_EQ(position.points[4999], (UploadedPoint{4999.0, 9998.0, -1.0}));
  EXPECT_THAT(position.primitives, ElementsAre(ElementsAre(0u, 4999u)));
  const auto& horizon = feature.parts[1];
  ASSERT_EQ(horizon.properties.size(), 1u);
  EXPECT_EQ(horizon.properties[0].value_count, 2u);
  EXPECT_THAT(horizon.properties[0].values.floats().missing(), ElementsAre(false, true));
  EXPECT_TRUE(horizon.footer_received);

  // The footers close the parts in order, and the collection's comes last.
  std::vector<int> footers;
  for (const auto& entry : feature.stream) {
    if (entry.item == proto::CreateFeatureStream::kFooter) footers.push_back(entry.part);
  }
  EXPECT_THAT(footers, ElementsAre(0, 1, -1));

  // The new feature can be linked and looked up like any other.
  proto::GetFcDescriptionOfFeatureRequest request;
  request.set_feature_id(description.id());
  proto::GetFcDescriptionOfFeatureResponse of_feature;
  auto context = context_with(admin_authorization());
  ASSERT_TRUE(
      stubs_.feature_classes->get_fc_description_of_feature(context.get(), request, &of_feature)
          .ok());
  EXPECT_EQ(of_feature.response().feature_class_description().id(), 10);
}

TEST_F(TestServerUpload, StreamWithoutTheCollectionFooterStoresNothing) {
  auto items = profile_stream();
  items.pop_back();
  const auto result = upload(stubs_, items);
  EXPECT_EQ(result.status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(result.status.error_message(),
            "the upload stream ended without the collection's Footer");
  EXPECT_TRUE(server_.uploads().empty());
}

TEST_F(TestServerUpload, BrokenOrderIsRefusedWithItsReason) {
  auto items = profile_stream();
  std::swap(items[9], items[11]);  // the collection's footer before the parts'
  const auto result = upload(stubs_, items);
  EXPECT_EQ(result.status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(result.status.error_message(),
            "the collection's Footer came before the Footer of part 0");
  EXPECT_TRUE(server_.uploads().empty());
}

TEST_F(TestServerUpload, UnknownCommitIsAnsweredWithAnErrorEnvelope) {
  auto items = profile_stream();
  items[0].mutable_header()->set_commit_id(987654);
  const auto result = upload(stubs_, items);
  ASSERT_TRUE(result.status.ok());
  EXPECT_TRUE(result.reply.error().has_commit_not_found());
  EXPECT_TRUE(server_.uploads().empty());
}

TEST_F(TestServerUpload, CancelledStreamStoresNothing) {
  const auto items = profile_stream();
  auto context = context_with(admin_authorization());
  proto::CreateFeatureResponse reply;
  auto writer = stubs_.features->create_feature2(context.get(), &reply);
  for (std::size_t i = 0; i + 1 < items.size(); ++i) ASSERT_TRUE(writer->Write(items[i]));
  context->TryCancel();
  EXPECT_EQ(writer->Finish().error_code(), grpc::StatusCode::CANCELLED);
  const auto requests = server_.wait_for_answered_requests(2, std::chrono::seconds(5));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].cancelled);
  EXPECT_TRUE(server_.uploads().empty());
}

}  // namespace
}  // namespace kel_testing
