// Helpers of the upload tests.
#include "sequence_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kel_network/client_channel.hpp"
#include "kel_services.grpc.pb.h"
#include "kel_testing/basic_authorization.hpp"

namespace kel_network::sending_geometry::test_support {
namespace {

// Gives the size of a batch in the unit of its own kind: points, primitives, values, flag bytes
// and so on. Headers, footers and a message with nothing set reach the default and count 0, so
// they are compared by kind alone.
std::size_t item_count(const UploadMessage& message) {
  switch (message.msg_case()) {
    case kPoints:
      return static_cast<std::size_t>(message.point_buffer().points_size());
    case kPrimitives:
      return static_cast<std::size_t>(message.primitive_buffer().primitives_size());
    // Counts the missing flags rather than the values, since there is one flag per value whether
    // or not it is present: an absent value followed by 42 counts 2.
    case kProperty: {
      const auto& buffer = message.property_buffer();
      switch (buffer.buffer_case()) {
        case proto::PropertyBuffer::kInts:
          return static_cast<std::size_t>(buffer.ints().missing_size());
        case proto::PropertyBuffer::kFloats:
          return static_cast<std::size_t>(buffer.floats().missing_size());
        case proto::PropertyBuffer::kFloats32:
          return static_cast<std::size_t>(buffer.floats32().missing_size());
        case proto::PropertyBuffer::kBools:
          return static_cast<std::size_t>(buffer.bools().missing_size());
        case proto::PropertyBuffer::kStrings:
          return static_cast<std::size_t>(buffer.strings().missing_size());
        default:
          return 0;
      }
    }
    case kFlags:
      // Flags travel as a byte string, so this counts bytes, not nodes: eight nodes with four flag
      // bytes each count 32.
      return message.flags_buffer().flag_data().size();
    case kElevation:
      return static_cast<std::size_t>(message.elevation_buffer().data().floats_size());
    case kSplitNodes:
      return static_cast<std::size_t>(message.split_nodes_buffer().split_nodes_size());
    case kCellFaces:
      return static_cast<std::size_t>(message.cell_faces_buffer().cell_faces_size());
    default:
      return 0;
  }
}

}  // namespace

// The channel is emptied only when the test calls take(), so a send that had to wait for room
// would hang a test that sends and drains on one thread.
DrainedChannel::DrainedChannel() : channel(make_upload_channel(1 << 20)) {}

// Stops at the first empty try_receive instead of waiting, so a later call returns only what was
// sent in between.
std::vector<UploadMessage> DrainedChannel::take() {
  std::vector<UploadMessage> out;
  while (auto message = channel.receiver.try_receive()) out.push_back(std::move(*message));
  return out;
}

// Keeps one entry per message and merges nothing, so a test sees where batches were split as well
// as their order.
std::vector<Entry> entries(const std::vector<UploadMessage>& messages) {
  std::vector<Entry> out;
  for (const auto& message : messages) out.push_back({message.msg_case(), item_count(message)});
  return out;
}

// Prints the kind as its protobuf field number, because fmt cannot format the plain enum without
// the cast.
std::string describe(const std::vector<Entry>& list) {
  std::string text;
  for (const auto& entry : list)
    text += fmt::format("({}, {}) ", static_cast<int>(entry.item), entry.items);
  return text;
}

// Each kind keeps its id in its own submessage, hence the switch. An empty result means either an
// unset message or an id that was never filled in.
std::string message_id(const UploadMessage& message) {
  switch (message.msg_case()) {
    case kHeader:
      return message.header().id();
    case kPoints:
      return message.point_buffer().id();
    case kPrimitives:
      return message.primitive_buffer().id();
    case kProperty:
      return message.property_buffer().id();
    case kFooter:
      return message.footer().id();
    case kFlags:
      return message.flags_buffer().id();
    case kElevation:
      return message.elevation_buffer().id();
    case kSplitNodes:
      return message.split_nodes_buffer().id();
    case kCellFaces:
      return message.cell_faces_buffer().id();
    default:
      return {};
  }
}

UploadOptions test_options(std::int64_t commit_id) {
  UploadOptions options;
  // This id and the feature class below must match those defined in upload_scenario().
  options.srs.set_srs_id(7);
  options.feature_class_id = 10;
  options.commit_id = commit_id;
  options.name = "Upload test";
  options.coordinatesystem = 3;
  return options;
}

kel_testing::Scenario upload_scenario() {
  kel_testing::Scenario scenario;
  scenario.users = {{1, "admin", "secret", 4}};
  scenario.reference_systems = {{7, "UTM 32N", "+proj=utm +zone=32", "EPSG", "25832"}};
  kel_testing::FeatureClass models;
  models.id = 10;
  models.name = "Models";
  models.type = 5;
  models.owner_id = 1;
  models.srs_id = 7;
  // The upload tests pass the property ids 200 and 201 in this order for "depth" and "facies".
  models.properties = {{200, "depth", 1, 1, 0}, {201, "facies", 0, 1, 0}};
  scenario.feature_classes = {models};
  return scenario;
}

std::string admin_authorization() {
  // Repeats the user name and password of the user in upload_scenario(); change them together.
  return kel_testing::basic_authorization("admin", "secret");
}

std::shared_ptr<grpc::Channel> upload_channel(const kel_testing::TestServer& server) {
  return create_client_channel(server.target(), server.certificates().authority.pem);
}

CreateCallConnection connection_to(const kel_testing::TestServer& server) {
  CreateCallConnection connection(
      create_client_channel_pool(server.target(), server.certificates().authority.pem),
      metadata_preparer({{"authorization", admin_authorization()}}));
  // Tests may still replace this limit on the returned connection before they open a collection.
  connection.ready_timeout = std::chrono::seconds(60);
  return connection;
}

std::int64_t create_commit(const kel_testing::TestServer& server) {
  auto stub = KelCommits::NewStub(upload_channel(server));
  proto::CreateCommitRequest request;
  request.set_commit_message("upload test");
  proto::CreateCommitResponse reply;
  grpc::ClientContext context;
  // A gRPC call has no deadline by default, so without this a server that never answers would
  // block the test forever.
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  context.AddMetadata("authorization", admin_authorization());
  const auto status = stub->CreateCommit(&context, request, &reply);
  // ASSERT_TRUE needs a void function, so a failed call is recorded and execution goes on; the
  // unfilled reply then yields commit id 0.
  EXPECT_TRUE(status.ok()) << status.error_message();
  return reply.response().commit().id();
}

}  // namespace kel_network::sending_geometry::test_support
