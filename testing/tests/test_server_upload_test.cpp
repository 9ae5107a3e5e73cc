// create_feature2 over TLS: a profile-shaped upload is reassembled and described; a stream that
// breaks its order, ends without the collection's footer or is cancelled stores nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "server_test_support.hpp"

namespace kel_testing {
namespace {

using namespace test_support;
using testing::ElementsAre;

// The 5000 points of the position line don't fit one batch of this size: the first item carries
// points 0 to 4095, the second starts at 4096 and carries the remaining 904.
constexpr std::size_t kBatch = 4096;

// GoogleTest builds a new fixture for each test, so each one starts its own server and checks
// uploads() without traces of the others.
class TestServerUpload : public testing::Test {
 protected:
  // A collection with a position line of 5000 points in two batches and a horizon with a depth
  // property, as the profile upload sends it.
  std::vector<proto::CreateFeatureStream> profile_stream() {
    // This is a request of its own and reaches the server before the upload does, which matters to
    // a test that counts or indexes requests.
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

    // The third argument makes the horizon a part of the collection; a second header without it
    // would be refused as another root.
    auto horizon = header_item(horizon_, proto::MultiLine, collection_);
    auto* depth = horizon.mutable_header()->add_properties();
    depth->set_name("depth");
    depth->set_tpe(proto::Float64);
    depth->set_feature_property_id(200);

    // Values and missing flags are parallel lists with one entry per horizon point. The second
    // depth is flagged missing, so its 0.0 just holds the place and keeps both lists at length
    // two.
    proto::CreateFeatureStream depths;
    auto* values = depths.mutable_property_buffer();
    values->set_id(horizon_);
    values->mutable_floats()->add_floats(10.5);
    values->mutable_floats()->add_floats(0.0);
    values->mutable_floats()->add_missing(false);
    values->mutable_floats()->add_missing(true);

    // Parts are numbered by the order of their headers, so position is part 0 and horizon part 1.
    // The horizon's items sit between the two position batches to show that parts may interleave.
    // Tests rely on the layout: the part footers are items 9 and 10, and the collection's footer
    // is item 11 and last.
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

  // Must stay declared before stubs_, whose initializer asks this server for its channel; members
  // are initialized in declaration order and destroyed in reverse.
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
  // 5000 points of the position line plus 2 of the horizon.
  EXPECT_EQ(description.additional_metadata().vertex_count(), 5002);
  // The box covers the points of both parts: x runs from 0 to 4999, giving an edge of 4999, and
  // the lowest z is -1.
  EXPECT_EQ(description.box().o().z(), -1.0);
  EXPECT_EQ(description.box().u().x(), 4999.0);

  const auto uploads = server_.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const auto& feature = uploads[0];
  EXPECT_EQ(feature.id, description.id());
  EXPECT_EQ(description.additional_metadata().feature_id(), description.id());
  EXPECT_EQ(feature.collection.header.feature_attribute_values(0).string_value(), "Ada");
  ASSERT_EQ(feature.parts.size(), 2u);
  const auto& position = feature.parts[0];
  ASSERT_EQ(position.points.size(), 5000u);
  // The point list above is already joined, so this count is what shows that the points arrived as
  // two batches.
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
  // entry.part is the index into feature.parts, with -1 standing for the collection itself.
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
  // The class id set in the collection's header comes back through a separate lookup, so the link
  // was stored and not just echoed in the upload's reply.
  EXPECT_EQ(of_feature.response().feature_class_description().id(), 10);
}

// Builds a part header that describes a grid purely by its origin, three step vectors and index
// bounds. A grid corner lies at origin + u*du + v*dv + w*dw, with u, v and w taken from the lower
// or upper bound.
proto::CreateFeatureStream voxet_item(const std::string& id, const std::string& collection,
                                      const UploadedPoint& origin,
                                      const std::array<UploadedPoint, 3>& axes,
                                      const std::array<std::int64_t, 3>& lower,
                                      const std::array<std::int64_t, 3>& upper) {
  auto item = header_item(id, proto::Voxet, collection);
  auto* header = item.mutable_header();
  header->mutable_origin()->set_x(origin.x);
  header->mutable_origin()->set_y(origin.y);
  header->mutable_origin()->set_z(origin.z);
  auto* grid = header->mutable_grid_extras();
  auto* orientation = grid->mutable_orientation();
  // The pointers refer to submessages owned by item, so filling them in the loop writes straight
  // into the header. Their order must match axes: du, dv, dw.
  const std::array<proto::Point*, 3> targets{orientation->mutable_du(), orientation->mutable_dv(),
                                             orientation->mutable_dw()};
  for (std::size_t i = 0; i < 3; ++i) {
    targets[i]->set_x(axes[i].x);
    targets[i]->set_y(axes[i].y);
    targets[i]->set_z(axes[i].z);
  }
  auto* bounds = grid->mutable_bounds();
  bounds->mutable_lower()->set_u(lower[0]);
  bounds->mutable_lower()->set_v(lower[1]);
  bounds->mutable_lower()->set_w(lower[2]);
  bounds->mutable_upper()->set_u(upper[0]);
  bounds->mutable_upper()->set_v(upper[1]);
  bounds->mutable_upper()->set_w(upper[2]);
  return item;
}

// The description's box as origin and the three edge lengths along x, y and z.
std::array<double, 6> box_of(const proto::FeatureDescription& description) {
  // Only the diagonal components of the edge vectors are taken, since the expected boxes are
  // aligned with x, y and z.
  const auto& box = description.box();
  return {box.o().x(), box.o().y(), box.o().z(), box.u().x(), box.v().y(), box.w().z()};
}

TEST_F(TestServerUpload, GridsWithoutPointsAreBoxedByTheirOriginAxesAndExtents) {
  struct Case {
    std::string label;
    std::vector<proto::CreateFeatureStream> parts;
    std::array<double, 6> box;  // computed by hand from the corners
  };
  const std::string voxet = id_bytes('v');
  auto collection = header_item(collection_, proto::SubdividedGeometry);
  // This origin shows up in the expected box of the case without parts alone; the two grids are
  // boxed from their own origins.
  collection.mutable_header()->mutable_origin()->set_x(5);
  collection.mutable_header()->mutable_origin()->set_y(6);
  collection.mutable_header()->mutable_origin()->set_z(7);
  // Box entries are the minimum corner, then the edge lengths. In the first case w steps downward,
  // so z spans -50 + 5 * -4 = -70 to -50: the box starts at -70, not at the grid's origin, and its
  // edge is a positive 20.
  const Case cases[] = {
      // Corners from (100, 200, -50) by 10 steps of 2 in x, 20 of 3 in y, 5 of -4 in z.
      {"axis-aligned, downward w",
       {voxet_item(voxet, collection_, {100, 200, -50}, {{{2, 0, 0}, {0, 3, 0}, {0, 0, -4}}},
                   {0, 0, 0}, {10, 20, 5}),
        footer_item(voxet)},
       {100, 200, -70, 20, 60, 20}},
      // The lower corner (1, 1, 0) = origin + du; x runs 1 + a - b, y 1 + a + b for a, b in
      // {0, 2}, z from 0 to 1.
      {"rotated, shifted lower bound",
       {voxet_item(voxet, collection_, {0, 0, 0}, {{{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}}}, {1, 0, 0},
                   {3, 2, 1}),
        footer_item(voxet)},
       {-1, 1, 0, 4, 4, 1}},
      // Nothing with an extent: an empty box at the collection's origin.
      {"no parts", {}, {5, 6, 7, 0, 0, 0}},
  };
  // One commit serves all three uploads.
  const auto commit = create_commit(stubs_);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A copy per case keeps the shared header unchanged; the parts then go between this header and
    // the collection's footer, the order the upload requires.
    auto head = collection;
    head.mutable_header()->set_feature_class_id(10);
    head.mutable_header()->set_commit_id(commit);
    std::vector<proto::CreateFeatureStream> items{head};
    items.insert(items.end(), c.parts.begin(), c.parts.end());
    items.push_back(footer_item(collection_));
    const auto result = upload(stubs_, items);
    ASSERT_TRUE(result.status.ok()) << result.status.error_message();
    ASSERT_TRUE(result.reply.has_response()) << result.reply.error().message();
    const auto& description = result.reply.response().feature_description();
    // Checked first because protobuf returns default values for an unset box, which would hide a
    // missing one behind zeros.
    ASSERT_TRUE(description.has_box());
    // Exact comparison works here because the inputs and results are small whole numbers, which
    // doubles represent exactly.
    EXPECT_EQ(box_of(description), c.box);
    EXPECT_EQ(description.additional_metadata().vertex_count(), 0);
  }
}

TEST_F(TestServerUpload, StreamWithoutTheCollectionFooterStoresNothing) {
  auto items = profile_stream();
  // Both part footers remain, so the missing collection footer is the sole defect, and it can be
  // noticed only when the stream ends.
  items.pop_back();
  const auto result = upload(stubs_, items);
  EXPECT_EQ(result.status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(result.status.error_message(),
            "the upload stream ended without the collection's Footer");
  EXPECT_TRUE(server_.uploads().empty());
}

TEST_F(TestServerUpload, BrokenOrderIsRefusedWithItsReason) {
  auto items = profile_stream();
  // After the swap the collection's footer is item 9, while parts 0 and 1 are both still open; the
  // message names the first of them.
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
  // A well-formed stream with an unknown commit succeeds at the gRPC level and carries its error
  // in the reply, unlike a broken order, which ends in INVALID_ARGUMENT.
  ASSERT_TRUE(result.status.ok());
  EXPECT_TRUE(result.reply.error().has_commit_not_found());
  EXPECT_TRUE(server_.uploads().empty());
}

TEST_F(TestServerUpload, CancelledStreamStoresNothing) {
  const auto items = profile_stream();
  auto context = context_with(admin_authorization());
  proto::CreateFeatureResponse reply;
  auto writer = stubs_.features->create_feature2(context.get(), &reply);
  // Sends 11 of the 12 items, leaving out the collection's footer, and doesn't call WritesDone, so
  // the server sees neither a complete feature nor a normal end of stream before the cancellation.
  for (std::size_t i = 0; i + 1 < items.size(); ++i) ASSERT_TRUE(writer->Write(items[i]));
  context->TryCancel();
  EXPECT_EQ(writer->Finish().error_code(), grpc::StatusCode::CANCELLED);
  // The client can get CANCELLED while the server is still handling the call, so the test waits
  // for the server's own record before it looks at the uploads. The two requests are create_commit
  // from profile_stream() and this upload, hence index 1 below.
  const auto requests = server_.wait_for_answered_requests(2, std::chrono::seconds(30));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].cancelled);
  EXPECT_TRUE(server_.uploads().empty());
}

}  // namespace
}  // namespace kel_testing
