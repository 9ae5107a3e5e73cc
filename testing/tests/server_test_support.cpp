// Helpers of the server tests.
#include "server_test_support.hpp"

#include <gtest/gtest.h>

#include "kel_testing/basic_authorization.hpp"

namespace kel_testing::test_support {

// All seven stubs are made from the one channel, so a test's calls to different services share its
// credentials and connection. Each stub keeps its own reference to the channel, so the caller need
// not hold on to its pointer.
Stubs::Stubs(const std::shared_ptr<grpc::Channel>& channel)
    : feature_classes(KelFeatureClassApi::NewStub(channel)),
      features(KelFeatureApi::NewStub(channel)),
      commits(KelCommits::NewStub(channel)),
      users(KelUserManagment::NewStub(channel)),
      srs(KelSrsApi::NewStub(channel)),
      network(KelNetworkApi::NewStub(channel)),
      pirk(KelPirk::NewStub(channel)) {}

std::unique_ptr<grpc::ClientContext> context_with(const std::string& authorization,
                                                  std::chrono::milliseconds deadline) {
  // On the heap because a ClientContext can be neither copied nor moved. It serves one call only,
  // so tests ask for a new one per call.
  auto context = std::make_unique<grpc::ClientContext>();
  // The deadline is a fixed point in time, counted from here and not from the start of the call.
  context->set_deadline(std::chrono::system_clock::now() + deadline);
  // An empty value sends no header at all, which is how a test reaches the "Missing authorization
  // header" refusal.
  if (!authorization.empty()) context->AddMetadata("authorization", authorization);
  return context;
}

// The ids refer to each other: class 10 names owner 1 and reference system 7, and feature 500
// names class 10. Tests assert these numbers, so change both together.
Scenario small_scenario() {
  Scenario scenario;
  scenario.version = "3.11.2";
  scenario.users = {{1, "admin", "secret", 4}, {2, "reader", "read", 1}, {3, "blocked", "no", 0}};
  scenario.reference_systems = {{7, "UTM 32N", "+proj=utm +zone=32", "EPSG", "25832"}};
  FeatureClass profiles;
  profiles.id = 10;
  profiles.name = "Profiles";
  profiles.type = 7;
  profiles.owner_id = 1;
  profiles.srs_id = 7;
  profiles.attributes = {{100, "Author", 3, std::nullopt}};
  profiles.properties = {{200, "depth", 1, 1, 0}};
  profiles.tags = {5};
  profiles.sub_features = {{"Position Line", 2, true, true}, {"Horizon", 2, false, false}};
  scenario.feature_classes = {profiles};
  scenario.features = {{500, "existing", 10}};
  scenario.pirk_elements = {{1, "Root", 1}, {2, "Profiles", 1}};
  scenario.pirk_links = {{3, 2, 0, 1, 1, 0}};
  return scenario;
}

TestServer start_server(const Scenario& scenario) {
  auto server = TestServer::start(scenario);
  if (!server) {
    ADD_FAILURE() << server.error().message;
    // ADD_FAILURE only records the failure and goes on, and without a server there is nothing to
    // return.
    std::abort();
  }
  return std::move(*server);
}

std::string admin_authorization() {
  // Must match the first user of small_scenario.
  return basic_authorization("admin", "secret");
}

std::string id_bytes(char seed) {
  // Parentheses matter: braces would build a string of two characters.
  return std::string(16, seed);
}

proto::CreateFeatureStream header_item(const std::string& id, int feature_type,
                                       const std::string& belongs_to) {
  proto::CreateFeatureStream item;
  auto* header = item.mutable_header();
  header->set_id(id);
  header->set_feature_type(static_cast<proto::GeometryType>(feature_type));
  if (!belongs_to.empty()) header->set_belongs_to_collection(belongs_to);
  return item;
}

proto::CreateFeatureStream points_item(const std::string& id, std::size_t first,
                                       std::size_t count) {
  proto::CreateFeatureStream item;
  auto* buffer = item.mutable_point_buffer();
  buffer->set_id(id);
  // With first 3 and count 2 the points are (3, 6, -1) and (4, 8, -1). Blocks whose ranges adjoin
  // continue one line; count 0 gives a buffer with an id and no points.
  for (std::size_t i = first; i < first + count; ++i) {
    auto* point = buffer->add_points();
    point->set_x(static_cast<double>(i));
    point->set_y(2.0 * static_cast<double>(i));
    point->set_z(-1.0);
  }
  return item;
}

proto::CreateFeatureStream segments_item(const std::string& id,
                                         const std::vector<std::pair<int, int>>& segments) {
  proto::CreateFeatureStream item;
  auto* buffer = item.mutable_primitive_buffer();
  buffer->set_id(id);
  for (const auto& [start, end] : segments) {
    auto* primitive = buffer->add_primitives();
    primitive->add_indices(static_cast<std::uint64_t>(start));
    primitive->add_indices(static_cast<std::uint64_t>(end));
  }
  return item;
}

proto::CreateFeatureStream footer_item(const std::string& id) {
  proto::CreateFeatureStream item;
  item.mutable_footer()->set_id(id);
  return item;
}

UploadResult upload(Stubs& stubs, const std::vector<proto::CreateFeatureStream>& items,
                    const std::string& authorization) {
  auto context = context_with(authorization);
  UploadResult result;
  // The writer keeps pointers to the context and the reply, so both must outlive Finish.
  auto writer = stubs.features->create_feature2(context.get(), &result.reply);
  for (const auto& item : items) {
    // A failed Write means the call has already ended. That is no error here: Finish still
    // delivers the reason.
    if (!writer->Write(item)) break;
  }
  writer->WritesDone();
  result.status = writer->Finish();
  return result;
}

std::int64_t create_commit(Stubs& stubs) {
  proto::CreateCommitRequest request;
  request.set_commit_message("test commit");
  proto::CreateCommitResponse reply;
  auto context = context_with(admin_authorization());
  const auto status = stubs.commits->CreateCommit(context.get(), request, &reply);
  // An ASSERT would not compile in a function that returns a value, so the test goes on after a
  // failure with the id of an empty reply.
  EXPECT_TRUE(status.ok()) << status.error_message();
  return reply.response().commit().id();
}

}  // namespace kel_testing::test_support
