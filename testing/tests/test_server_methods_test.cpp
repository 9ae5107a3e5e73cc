// Every unary method over real TLS, the Basic-to-Session login, refusals of bad credentials and
// of a client that trusts another authority.
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server_test_support.hpp"

namespace kel_testing {
namespace {

using namespace test_support;
using testing::ElementsAre;
using testing::Field;

// Every test gets a fresh server with the small scenario, so records, sessions and stored data
// start anew and tests may assert exact counts.
class TestServerMethods : public testing::Test {
 protected:
  // Must stay ahead of the stubs: members are initialized in this order, and the stubs need a
  // channel to a running server.
  TestServer server_ = start_server();
  Stubs stubs_{server_.make_channel()};
};

// Follows a session from its start: the Basic login returns an id in the response headers, and a
// second call to another service uses that id in place of the password.
TEST_F(TestServerMethods, VersionCallWithBasicLoginAnswersWithASessionThatLaterCallsUse) {
  proto::GetVersionResponse version;
  auto login = context_with(admin_authorization());
  ASSERT_TRUE(stubs_.network->get_version(login.get(), {}, &version).ok());
  EXPECT_EQ(version.response().semver(), "3.11.2");
  const auto& metadata = login->GetServerInitialMetadata();
  const auto session = metadata.find("session_id");
  ASSERT_NE(session, metadata.end());
  // The metadata value is a view with a length into the context's memory, so it is copied by size
  // and not read as a C string.
  const std::string session_id(session->second.data(), session->second.size());

  proto::ListSrsResponse srs;
  auto with_session = context_with("Session " + session_id);
  ASSERT_TRUE(stubs_.srs->list_srs(with_session.get(), {}, &srs).ok());
  // A call that already has a session is not given another id.
  EXPECT_EQ(with_session->GetServerInitialMetadata().count("session_id"), 0u);
  ASSERT_EQ(srs.response().srs_list_size(), 1);
  EXPECT_EQ(srs.response().srs_list(0).code_name(), "25832");

  const auto requests = server_.recorded_requests();
  ASSERT_EQ(requests.size(), 2u);
  // Requests are recorded in the order of the calls, so the login comes first.
  EXPECT_EQ(requests[0].authorization_scheme, "Basic");
  EXPECT_EQ(requests[0].metadata_value("authorization"), admin_authorization());
  EXPECT_EQ(requests[1].authorization_scheme, "Session");
  // The second call sent no user name; the server found it through the session.
  EXPECT_EQ(requests[1].user, "admin");
}

TEST_F(TestServerMethods, ExpiredSessionIsAnsweredWithTheInvalidSessionStatus) {
  proto::GetVersionResponse version;
  auto login = context_with(admin_authorization());
  ASSERT_TRUE(stubs_.network->get_version(login.get(), {}, &version).ok());
  // A view into the metadata of login, valid because that context lives to the end of the test.
  const auto session = login->GetServerInitialMetadata().find("session_id")->second;
  // The id was good until here, so the refusal below can only come from the expiry.
  server_.expire_sessions();
  auto stale = context_with("Session " + std::string(session.data(), session.size()));
  const auto status = stubs_.network->get_version(stale.get(), {}, &version);
  // The same status and text as for an id the server never issued, and as the invalid_session
  // fault sends.
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(status.error_message(), "Invalid session");
}

// An authorization header value, where empty means no header, and the exact text of the refusal
// expected for it.
struct Refusal {
  std::string authorization;
  std::string message;
};

// Builds on the fixture, so each case has its own server and the session count below concerns that
// case alone.
class BadCredentials : public TestServerMethods, public testing::WithParamInterface<Refusal> {};

TEST_P(BadCredentials, AreRefusedWithUnauthenticated) {
  proto::GetVersionResponse version;
  auto context = context_with(GetParam().authorization);
  const auto status = stubs_.network->get_version(context.get(), {}, &version);
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(status.error_message(), GetParam().message);
  // A refused login must leave no session behind, neither in the response headers nor at the
  // server.
  EXPECT_EQ(context->GetServerInitialMetadata().count("session_id"), 0u);
  EXPECT_EQ(server_.session_count(), 0u);
}

// A wrong password and an unknown user give the same text, so the answer does not tell whether a
// name exists. An unreadable Basic value and an unsupported scheme both count as malformed, while
// a well-formed Session header with an unknown id is an invalid session.
INSTANTIATE_TEST_SUITE_P(Cases, BadCredentials,
                         testing::Values(Refusal{basic_authorization("admin", "wrong"),
                                                 "Invalid user name or password"},
                                         Refusal{basic_authorization("nobody", "secret"),
                                                 "Invalid user name or password"},
                                         Refusal{"", "Missing authorization header"},
                                         Refusal{"Basic !!!!", "Malformed authorization header"},
                                         Refusal{"Bearer abc", "Malformed authorization header"},
                                         Refusal{"Session unknown", "Invalid session"}));

// Reaches class 10 in three ways: in the list of all classes, by its own id and through feature
// 500, which belongs to it.
TEST_F(TestServerMethods, FeatureClassMethodsDescribeTheScenarioClasses) {
  proto::GetFeatureClassDescriptionsResponse list;
  auto context = context_with(admin_authorization());
  ASSERT_TRUE(
      stubs_.feature_classes->get_feature_class_descriptions(context.get(), {}, &list).ok());
  ASSERT_EQ(list.response().feature_class_descriptions_size(), 1);
  const auto& entry = list.response().feature_class_descriptions(0);
  // The one feature counted is number 500.
  EXPECT_EQ(entry.feature_count(), 1u);
  // The scenario stores only owner id 1; the server looks up the user and answers with the name.
  EXPECT_EQ(entry.feature_class_description().owner().name(), "admin");
  EXPECT_EQ(entry.feature_class_description().srs().id(), 7);
  // The scenario holds plain numbers that read back as enum values: tag 5 is ShpCollection, and
  // type 7 below is Profile.
  EXPECT_EQ(entry.feature_class_description().tags(0), proto::ShpCollection);

  proto::GetFeatureClassDescriptionRequest by_id;
  by_id.set_feature_class_id(10);
  proto::GetFeatureClassDescriptionResponse full;
  // A context cannot be used for a second call, so the variable gets a new one, which also
  // destroys the old one with its metadata.
  context = context_with(admin_authorization());
  ASSERT_TRUE(
      stubs_.feature_classes->get_feature_class_description(context.get(), by_id, &full).ok());
  const auto& description = full.response().feature_class_description();
  EXPECT_EQ(description.type(), proto::Profile);
  EXPECT_EQ(description.feature_attribute_descriptions(0).name(), "Author");
  EXPECT_EQ(description.feature_property_descriptions(0).id(), 200);
  EXPECT_EQ(description.subfeatures(0).name(), "Position Line");

  proto::GetFcDescriptionOfFeatureRequest by_feature;
  by_feature.set_feature_id(500);
  proto::GetFcDescriptionOfFeatureResponse of_feature;
  context = context_with(admin_authorization());
  ASSERT_TRUE(
      stubs_.feature_classes->get_fc_description_of_feature(context.get(), by_feature, &of_feature)
          .ok());
  EXPECT_EQ(of_feature.response().feature_class_description().id(), 10);
}

// A lookup that finds nothing is not a gRPC failure: each call here ends with OK and names the
// missing record in the reply's error.
TEST_F(TestServerMethods, UnknownRecordsAreAnsweredWithErrorEnvelopes) {
  proto::GetFeatureClassDescriptionRequest by_id;
  by_id.set_feature_class_id(99);
  proto::GetFeatureClassDescriptionResponse full;
  auto context = context_with(admin_authorization());
  ASSERT_TRUE(
      stubs_.feature_classes->get_feature_class_description(context.get(), by_id, &full).ok());
  EXPECT_TRUE(full.error().has_feature_class_not_found());

  proto::GetFcDescriptionOfFeatureRequest by_feature;
  by_feature.set_feature_id(99);
  proto::GetFcDescriptionOfFeatureResponse of_feature;
  context = context_with(admin_authorization());
  ASSERT_TRUE(
      stubs_.feature_classes->get_fc_description_of_feature(context.get(), by_feature, &of_feature)
          .ok());
  // A missing feature is reported as a geometry that was not found.
  EXPECT_TRUE(of_feature.error().has_geometry_not_found());

  schema::GetUserByNameRequest user;
  user.set_name("nobody");
  schema::GetUserByNameResponse found;
  context = context_with(admin_authorization());
  ASSERT_TRUE(stubs_.users->GetUserByName(context.get(), user, &found).ok());
  EXPECT_TRUE(found.error().has_user_not_found());
  // The last record belongs to the user lookup just made. The flag is needed because the status
  // code alone would make the call look successful.
  EXPECT_TRUE(server_.recorded_requests().back().error_envelope);
}

// One request is changed step by step: an attribute for a sub-feature kind, one for the class
// itself, then two that must be refused.
TEST_F(TestServerMethods, AddedAttributesJoinTheClassOrItsSubFeatureKind) {
  proto::AddFeatureAttributeRequest request;
  request.set_feature_class_id(10);
  request.mutable_attribute()->set_name("Age");
  request.mutable_attribute()->set_type(proto::Double);
  request.mutable_attribute()->set_sub_feature_kind("Horizon");
  proto::AddFeatureAttributeResponse reply;
  auto context = context_with(admin_authorization());
  ASSERT_TRUE(stubs_.feature_classes->add_feature_attribute(context.get(), request, &reply).ok());
  const auto& added = reply.response().feature_attribute_description();
  EXPECT_EQ(added.name(), "Age");
  // New ids lie above those the class already uses, 100 for its attribute and 200 for its
  // property.
  EXPECT_GT(added.id(), 200);

  request.mutable_attribute()->set_name("Unit");
  request.mutable_attribute()->set_type(proto::Constrained);
  // The request still carries "Horizon" from the first call. Without this the attribute would join
  // that sub-feature kind and not the class.
  request.mutable_attribute()->clear_sub_feature_kind();
  request.mutable_attribute()->mutable_constrained_data()->mutable_table()->set_table_name("units");
  request.mutable_attribute()->mutable_constrained_data()->add_fields()->set_column_name("hex");
  context = context_with(admin_authorization());
  ASSERT_TRUE(stubs_.feature_classes->add_feature_attribute(context.get(), request, &reply).ok());
  EXPECT_EQ(
      reply.response().feature_attribute_description().constrained_data().table().table_name(),
      "units");

  const auto classes = server_.feature_classes();
  // The class keeps its first attribute in front and gains "Unit" only; "Age" is held apart, with
  // the sub-feature attributes.
  EXPECT_THAT(classes[0].attributes,
              ElementsAre(Field(&Attribute::name, "Author"), Field(&Attribute::name, "Unit")));
  ASSERT_EQ(classes[0].sub_feature_attributes.size(), 1u);
  EXPECT_EQ(classes[0].sub_feature_attributes[0].sub_feature_kind, "Horizon");

  // The same name again, and a sub-feature kind the class does not define, are refused.
  context = context_with(admin_authorization());
  // The request is unchanged since the last call, so it adds "Unit" a second time.
  ASSERT_TRUE(stubs_.feature_classes->add_feature_attribute(context.get(), request, &reply).ok());
  EXPECT_TRUE(reply.has_error());
  // A name not used before, so that the unknown kind is the only reason left for a refusal.
  request.mutable_attribute()->set_name("Other");
  // One letter more than the defined "Horizon", on purpose.
  request.mutable_attribute()->set_sub_feature_kind("Horizont");
  context = context_with(admin_authorization());
  ASSERT_TRUE(stubs_.feature_classes->add_feature_attribute(context.get(), request, &reply).ok());
  EXPECT_TRUE(reply.has_error());
}

TEST_F(TestServerMethods, CommitsUsersReferenceSystemsAndThePirkTree) {
  proto::CreateCommitRequest commit_request;
  commit_request.set_commit_message("import of 2024");
  proto::CreateCommitResponse commit;
  auto context = context_with(admin_authorization());
  ASSERT_TRUE(stubs_.commits->CreateCommit(context.get(), commit_request, &commit).ok());
  EXPECT_EQ(commit.response().commit().commit_message(), "import of 2024");
  // The request names no user; the server takes the id from the login.
  EXPECT_EQ(commit.response().commit().user_id().value(), 1);
  ASSERT_EQ(server_.commits().size(), 1u);
  // The id in the reply must be the one the server stored, since uploads refer to a commit by it.
  EXPECT_EQ(server_.commits()[0].id, commit.response().commit().id());

  schema::GetUserByNameRequest user_request;
  user_request.set_name("reader");
  schema::GetUserByNameResponse user;
  context = context_with(admin_authorization());
  ASSERT_TRUE(stubs_.users->GetUserByName(context.get(), user_request, &user).ok());
  EXPECT_EQ(user.response().user().id(), 2);
  // The scenario gives this user the number 1, which reads back as Read.
  EXPECT_EQ(user.response().user().right(), proto::Read);

  proto::ListAllElementsResponse elements;
  context = context_with(admin_authorization());
  ASSERT_TRUE(stubs_.pirk->ListAllElements(context.get(), {}, &elements).ok());
  ASSERT_EQ(elements.response().element_list_size(), 2);
  // Elements keep the order of the scenario, so index 1 is the element with id 2.
  EXPECT_EQ(elements.response().element_list(1).body().label(), "Profiles");

  proto::CreateLinkAdjacencyRequest link_request;
  // Hangs feature 500 under element 2 of the scenario.
  link_request.set_parent_id(2);
  link_request.set_ref_id(500);
  link_request.set_target_type(proto::Geometry);
  link_request.set_owner_id(1);
  proto::CreateLinkAdjacencyResponse link;
  context = context_with(admin_authorization());
  ASSERT_TRUE(stubs_.pirk->CreateLinkAdjacency(context.get(), link_request, &link).ok());
  EXPECT_EQ(link.response().nl().ref_id(), 500);

  proto::ListAllElementLinksResponse links;
  context = context_with(admin_authorization());
  ASSERT_TRUE(stubs_.pirk->ListAllElementLinks(context.get(), {}, &links).ok());
  // The scenario brings one link, and the new one comes after it at index 1.
  ASSERT_EQ(links.response().nodelink_list_size(), 2);
  EXPECT_EQ(links.response().nodelink_list(1).target_type(), proto::Geometry);
  EXPECT_EQ(server_.pirk_links().size(), 2u);

  // The rest of the request stays valid, so the missing parent 42 alone causes the error.
  link_request.set_parent_id(42);
  context = context_with(admin_authorization());
  ASSERT_TRUE(stubs_.pirk->CreateLinkAdjacency(context.get(), link_request, &link).ok());
  EXPECT_TRUE(link.error().has_element_not_found());
}

// A lack of rights is answered in the envelope with an OK status, unlike bad credentials, which
// fail the call itself. The reader may not commit, and the blocked user may not even list.
TEST_F(TestServerMethods, RightsLimitWhatAUserMayDo) {
  proto::CreateCommitRequest commit_request;
  proto::CreateCommitResponse commit;
  auto context = context_with(basic_authorization("reader", "read"));
  ASSERT_TRUE(stubs_.commits->CreateCommit(context.get(), commit_request, &commit).ok());
  EXPECT_TRUE(commit.error().has_access_denied());
  // The denial comes before anything is stored.
  EXPECT_TRUE(server_.commits().empty());

  proto::ListSrsResponse srs;
  context = context_with(basic_authorization("blocked", "no"));
  ASSERT_TRUE(stubs_.srs->list_srs(context.get(), {}, &srs).ok());
  EXPECT_TRUE(srs.error().has_access_denied());
}

// gRPC compares the host in the target with the names in the certificate, so the host name and the
// address each need an entry there. The port is the same for both.
TEST_F(TestServerMethods, CertificateServesTheHostNameAndTheLoopbackAddress) {
  for (const auto& target : {server_.target(), fmt::format("127.0.0.1:{}", server_.port())}) {
    // The channel is built by hand so that the target can vary while the trusted authority stays
    // the server's own.
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = server_.certificates().authority.pem;
    Stubs stubs(grpc::CreateChannel(target, grpc::SslCredentials(tls)));
    proto::GetVersionResponse version;
    auto context = context_with(admin_authorization());
    EXPECT_TRUE(stubs.network->get_version(context.get(), {}, &version).ok()) << target;
  }
}

TEST_F(TestServerMethods, ClientTrustingAnotherAuthorityCannotConnect) {
  // The server runs as usual; only the root certificate the client trusts is a different one.
  Stubs stubs(server_.make_channel(server_.certificates().unrelated_authority.pem));
  proto::GetVersionResponse version;
  // The failed handshake ends the call, not its deadline.
  auto context = context_with(admin_authorization());
  const auto status = stubs.network->get_version(context.get(), {}, &version);
  // Calls do not wait for a connection by default, so the failed handshake shows as UNAVAILABLE;
  // running into the deadline would give DEADLINE_EXCEEDED.
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAVAILABLE);
  // The connection fails before any request is sent, so the server has nothing to record.
  EXPECT_TRUE(server_.recorded_requests().empty());
}

}  // namespace
}  // namespace kel_testing
