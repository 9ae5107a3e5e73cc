// The typed operations against the Kel test server.
#include "kel_api/typed_operations.hpp"

#include <gtest/gtest.h>

#include <kel_network/debug_form.hpp>

#include "kel_requests.pb.h"
#include "server_fixture.hpp"

namespace kel3_api {
namespace {

using kel_testing::Fault;
using kel_testing::Method;
using testing::connect_demo;
using testing::demo_scenario;
using testing::start_server;

// Runs a server and a connected client for each test. The test edits its scenario first and then
// calls start, since the server is built from the scenario passed there. server_ is declared first
// and so outlives client_ when the fixture is destroyed.
class TypedOperations : public ::testing::Test {
 protected:
  void start(const kel_testing::Scenario& scenario) {
    // emplace destroys a server from an earlier call before the new one is stored, so a test may
    // call start repeatedly. client_ is then replaced by a connection to the new server.
    server_.emplace(start_server(scenario));
    auto client = connect_demo(*server_);
    ASSERT_TRUE(client) << client.error().text();
    client_ = std::move(*client);
  }
  std::size_t calls_of(Method method) const {
    std::size_t count = 0;
    // Adds 1 for each request whose method matches, as the comparison converts to 0 or 1.
    for (const auto& request : server_->recorded_requests()) count += request.method == method;
    return count;
  }

  std::optional<kel_testing::TestServer> server_;
  ApiClient client_;
};

TEST_F(TypedOperations, ListSrsKeepsTheServersOrderAndFields) {
  start(demo_scenario());
  const auto list = srs_api::list_srs(client_);
  ASSERT_TRUE(list) << list.error().text();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(list->at(0).id, 25832);
  EXPECT_EQ(list->at(0).name, "ETRS89 / UTM zone 32N");
  EXPECT_EQ(list->at(0).code_type, "EPSG");
  EXPECT_EQ(list->at(2).code_name, "4326");
}

TEST_F(TypedOperations, EmptyListsAreEmptyNotErrors) {
  auto scenario = demo_scenario();
  scenario.reference_systems.clear();
  scenario.feature_classes.clear();
  start(scenario);
  // Dereferencing the result also relies on success: an empty list must arrive as a value, not as
  // an error.
  EXPECT_TRUE(srs_api::list_srs(client_)->empty());
  EXPECT_TRUE(feature_class_api::get_feature_class_descriptions(client_)->empty());
}

TEST_F(TypedOperations, FeatureClassesComeWithOwnerSrsAndCounts) {
  start(demo_scenario());
  const auto classes = feature_class_api::get_feature_class_descriptions(client_);
  ASSERT_TRUE(classes) << classes.error().text();
  ASSERT_EQ(classes->size(), 3u);
  const auto& first = classes->at(0).feature_class;
  EXPECT_EQ(first.id, 10);
  EXPECT_EQ(first.name, "Geological profiles");
  EXPECT_EQ(first.geometry_type, GeometryType::Profile);
  // The scenario's class refers to its owner and reference system by id only. The returned record
  // has both filled in, so callers need no second lookup.
  EXPECT_EQ(first.owner, (UserRecord{1, "demo", UserRights::Admin}));
  EXPECT_EQ(first.srs.id, 25832);
  EXPECT_EQ(classes->at(2).feature_class.geometry_type, GeometryType::SubdividedGeometry);

  // The list above is read for the class itself; attributes, subfeatures and the attributes of
  // each subfeature kind are read from this call for a single class.
  const auto details = feature_class_api::get_feature_class_description(client_, 10);
  ASSERT_TRUE(details) << details.error().text();
  ASSERT_EQ(details->attributes.size(), 3u);
  EXPECT_EQ(details->attributes[0],
            (AttributeRecord{101, "Author", AttributeDatatype::String, {}}));
  EXPECT_EQ(details->attributes[2].datatype, AttributeDatatype::Float);
  ASSERT_EQ(details->subfeatures.size(), 4u);
  EXPECT_EQ(details->subfeatures[0],
            (SubFeatureRecord{"Position Line", GeometryType::MultiLine, true, true}));
  ASSERT_EQ(details->subfeature_attributes.size(), 2u);
  EXPECT_EQ(details->subfeature_attributes[0].sub_feature_kind, "Horizon");
  EXPECT_EQ(details->subfeature_attributes[0].attributes[1].name, "Age");
}

TEST_F(TypedOperations, TheClassOfAFeatureComesAsTheWireDescription) {
  auto scenario = demo_scenario();
  // Puts feature 500 into class 11, so the answer must be that class. Feature 501 is never added
  // and serves as the unknown id further down.
  scenario.features.push_back({500, "Profile A", 11});
  start(scenario);
  const auto description = feature_class_api::get_fc_description_of_feature(client_, 500);
  ASSERT_TRUE(description) << description.error().text();
  // The result is the protobuf message itself, not a converted record, hence the accessor calls.
  EXPECT_EQ(description->id(), 11);
  EXPECT_EQ(description->feature_attribute_descriptions(0).name(), "Source");
  const auto missing = feature_class_api::get_fc_description_of_feature(client_, 501);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().error_as<KelProtoError>(), nullptr);
}

TEST_F(TypedOperations, AnUnknownFeatureClassIsTheServersError) {
  start(demo_scenario());
  const auto details = feature_class_api::get_feature_class_description(client_, 999);
  ASSERT_FALSE(details);
  // error_as gives null for an error of another type, so this separates an answer from the server
  // from a failure raised in the client.
  ASSERT_NE(details.error().error_as<KelProtoError>(), nullptr);
  EXPECT_TRUE(details.error().text().starts_with("Some(FeatureClassNotFound("))
      << details.error().text();
}

TEST_F(TypedOperations, BrokenClassRecordsAreReportedWithTheirTexts) {
  struct Case {
    std::function<void(kel_testing::FeatureClass&)> change;
    std::string text;
  };
  const Case cases[] = {
      {[](auto& c) { c.owner_id = 77; }, "owner field is set"},
      {[](auto& c) { c.srs_id = 77; }, "srs field is set"},
      {[](auto& c) {
         c.tags = {1, 0};
       },
       "Tag Default has been deprecated"},
      {[](auto& c) { c.tags = {6}; }, "Invalid number"},
      {[](auto& c) { c.type = 8; }, "Bad value."},
  };
  for (const auto& c : cases) {
    auto scenario = demo_scenario();
    // Entry 1 is the class with id 11, the one asked for by id below. The list and the single
    // lookup must both refuse it with the same text.
    c.change(scenario.feature_classes[1]);
    start(scenario);
    const auto classes = feature_class_api::get_feature_class_descriptions(client_);
    // An unexpected success is compared as "<ok>", so it shows up as a plain mismatch and error()
    // is not called on a result that holds a value.
    EXPECT_EQ(classes ? "<ok>" : classes.error().text(), c.text);
    const auto details = feature_class_api::get_feature_class_description(client_, 11);
    EXPECT_EQ(details ? "<ok>" : details.error().text(), c.text);
  }
}

TEST_F(TypedOperations, AddsAnAttributeAndChecksItBeforeSending) {
  start(demo_scenario());
  const auto added = feature_class_api::add_feature_attribute(
      client_, 10, NewAttribute{"Depth", std::nullopt, AttributeDatatype::Float, std::nullopt});
  ASSERT_TRUE(added) << added.error().text();
  EXPECT_EQ(added->name, "Depth");
  EXPECT_EQ(added->datatype, AttributeDatatype::Float);
  EXPECT_NE(added->id, 0);
  // Takes the newest recorded request, so it has to be read before the test makes another call.
  const auto sent =
      server_->recorded_requests().back().request<proto::AddFeatureAttributeRequest>();
  EXPECT_EQ(sent.feature_class_id(), 10);
  // Float in the client is Double on the wire, and the server's answer was turned back into Float
  // above.
  EXPECT_EQ(sent.attribute().type(), proto::Double);

  // The count is compared after the refused call. An unchanged number proves that the missing
  // constrained data was noticed before anything was sent.
  const auto before = calls_of(Method::add_feature_attribute);
  const auto refused = feature_class_api::add_feature_attribute(
      client_, 10, NewAttribute{"Colour", std::nullopt, AttributeDatatype::Constrained, {}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Attribute datatype is Constrained but no constrained data set");
  EXPECT_EQ(calls_of(Method::add_feature_attribute), before);
}

TEST_F(TypedOperations, CreatesACommitAndFindsAUser) {
  start(demo_scenario());
  const auto commit = commits_api::create_commit(client_, "Profiles of 2024");
  ASSERT_TRUE(commit) << commit.error().text();
  EXPECT_EQ(commit->commit_message, "Profiles of 2024");
  ASSERT_EQ(server_->commits().size(), 1u);
  // The id is compared with the one the server stored, so it cannot be a number made up by the
  // client.
  EXPECT_EQ(commit->id, server_->commits()[0].id);

  const auto user = user_api::get_user_by_name(client_, "reader");
  ASSERT_TRUE(user) << user.error().text();
  EXPECT_EQ(*user, (UserRecord{2, "reader", UserRights::Read}));
  const auto unknown = user_api::get_user_by_name(client_, "nobody");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().error_as<KelProtoError>(), nullptr);
}

TEST_F(TypedOperations, AUserWithAnUndefinedRightIsRefused) {
  auto scenario = demo_scenario();
  // Changes the reader only. start logs in as demo, so the connection still succeeds and the bad
  // right is met first in the lookup.
  scenario.users[1].right = 3;
  start(scenario);
  const auto user = user_api::get_user_by_name(client_, "reader");
  ASSERT_FALSE(user);
  EXPECT_EQ(user.error().text(), "Bad value.");
}

TEST_F(TypedOperations, EveryServerErrorKindComesBackAsKelProtoError) {
  start(demo_scenario());
  // Walks the error kinds through the protobuf descriptor, so a kind added to the schema is tested
  // without a change here.
  const auto* kinds = proto::Error::descriptor()->FindOneofByName("kind");
  ASSERT_NE(kinds, nullptr);
  for (int i = 0; i < kinds->field_count(); ++i) {
    const auto* field = kinds->field(i);
    const auto member = kel_network::member_name(field->name());
    Fault fault;
    fault.method = Method::list_srs;
    // The fault is used up by one call, so each round meets only its own error.
    fault.times = 1;
    fault.error = kel_testing::ErrorEnvelope{member, "it went wrong", ""};
    ASSERT_TRUE(server_->add_fault(fault)) << member;
    const auto list = srs_api::list_srs(client_);
    ASSERT_FALSE(list) << member;
    const auto* error = list.error().error_as<KelProtoError>();
    ASSERT_NE(error, nullptr) << member << ": " << list.error().text();
    // The case values of a protobuf oneof are its field numbers, which allows this direct
    // comparison.
    EXPECT_EQ(error->error.kind_case(), field->number()) << member;
    EXPECT_TRUE(list.error().text().starts_with("Some(" + member + "(")) << list.error().text();
    // The text is the kind in debug form, then a colon and the server's message. Only the two ends
    // are compared, as the payload between them differs by kind.
    EXPECT_TRUE(list.error().text().ends_with(")): it went wrong")) << list.error().text();
  }
  Fault without_kind;
  without_kind.method = Method::create_commit;
  without_kind.times = 1;
  without_kind.error = kel_testing::ErrorEnvelope{"", "plain", ""};
  ASSERT_TRUE(server_->add_fault(without_kind));
  const auto commit = commits_api::create_commit(client_, "x");
  ASSERT_FALSE(commit);
  // Without a kind, "None" takes the place of the "Some(...)" part and the message follows as
  // usual.
  EXPECT_EQ(commit.error().text(), "None: plain");
}

TEST_F(TypedOperations, AStatusFromTheServerIsCarriedWhole) {
  start(demo_scenario());
  Fault fault;
  fault.method = Method::list_srs;
  fault.times = 1;
  // 14 is gRPC's code for Unavailable, the name expected in the text below.
  fault.status = kel_testing::StatusFault{14, "gone fishing"};
  ASSERT_TRUE(server_->add_fault(fault));
  const auto list = srs_api::list_srs(client_);
  ASSERT_FALSE(list);
  // A failed call status has its own error type, apart from the KelProtoError used for errors
  // inside an answer.
  ASSERT_NE(list.error().error_as<GrpcStatusError>(), nullptr);
  EXPECT_TRUE(list.error().text().starts_with(
      "status: Unavailable, message: \"gone fishing\", details: []"))
      << list.error().text();
}

TEST_F(TypedOperations, EveryOperationFailsTheSameWayWithoutAConnection) {
  start(demo_scenario());
  // The client was connected and is then dropped, so the calls below meet a handle that has lost
  // its connection. Their arguments do not matter, since the missing client is reported whatever
  // is asked for.
  drop_api_client(client_);
  const std::string text = "self.client is a nullptr";
  EXPECT_EQ(srs_api::list_srs(client_).error().text(), text);
  EXPECT_EQ(commits_api::create_commit(client_, "x").error().text(), text);
  EXPECT_EQ(user_api::get_user_by_name(client_, "x").error().text(), text);
  EXPECT_EQ(feature_class_api::get_feature_class_descriptions(client_).error().text(), text);
  EXPECT_EQ(feature_class_api::get_feature_class_description(client_, 1).error().text(), text);
  EXPECT_EQ(feature_class_api::get_fc_description_of_feature(client_, 1).error().text(), text);
}

}  // namespace
}  // namespace kel3_api
