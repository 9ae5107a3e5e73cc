// The generated messages carry the server's field numbers and the services the exact paths.
#include <grpcpp/generic/async_generic_service.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kel_replies.pb.h"
#include "kel_services.grpc.pb.h"
#include "kel_upload_stream.pb.h"
#include "kel_user.pb.h"

namespace {

// Builds the string value by value, so zero bytes and bytes above 0x7F can be listed without a
// literal ending early or an escape swallowing the next character.
std::string bytes_of(std::initializer_list<unsigned> values) {
  std::string out;
  for (unsigned v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(ProtoRoundTrip, CreateCommitRequestEncodesItsMessageAtFieldTwo) {
  proto::CreateCommitRequest request;
  request.set_commit_message("abc");
  // 0x12 is (2 << 3) | 2, so field 2 with a length; 0x03 is that length and the rest is "abc".
  // Comparing with fixed bytes matters because a round trip alone would also pass with a wrong
  // field number.
  EXPECT_EQ(request.SerializeAsString(), bytes_of({0x12, 0x03, 0x61, 0x62, 0x63}));

  proto::CreateCommitRequest decoded;
  ASSERT_TRUE(decoded.ParseFromString(request.SerializeAsString()));
  EXPECT_EQ(decoded.commit_message(), "abc");
}

TEST(ProtoRoundTrip, ReplyEnvelopeHoldsResponseOrError) {
  proto::ListSrsResponse reply;
  reply.mutable_response()->add_srs_list()->set_id(7);
  proto::ListSrsResponse decoded;
  ASSERT_TRUE(decoded.ParseFromString(reply.SerializeAsString()));
  ASSERT_EQ(decoded.result_case(), proto::ListSrsResponse::kResponse);
  EXPECT_EQ(decoded.response().srs_list(0).id(), 7);

  schema::GetUserByNameResponse refused;
  refused.mutable_error()->set_message("Wrong project");
  // Touching the empty access_denied message is enough to select it. It has to survive encoding
  // although it carries no data of its own.
  refused.mutable_error()->mutable_access_denied();
  schema::GetUserByNameResponse decoded_refusal;
  ASSERT_TRUE(decoded_refusal.ParseFromString(refused.SerializeAsString()));
  ASSERT_EQ(decoded_refusal.result_case(), schema::GetUserByNameResponse::kError);
  EXPECT_TRUE(decoded_refusal.error().has_access_denied());
}

TEST(ProtoRoundTrip, FooterItemEncodesAsFieldFive) {
  proto::CreateFeatureStream item;
  item.mutable_footer()->set_id(std::string(16, '\x01'));
  // 0x2A is (5 << 3) | 2, the footer at field 5. Its length 0x12 is 18: two bytes for the inner
  // key 0x0A and the length 0x10, then the 16 bytes of the id.
  std::string expected = bytes_of({0x2A, 0x12, 0x0A, 0x10}) + std::string(16, '\x01');
  EXPECT_EQ(item.SerializeAsString(), expected);
}

// Records the path of every call and refuses it, so the paths the stubs send can be compared.
class PathRecorder : public grpc::CallbackGenericService {
 public:
  // Appended to by the server's callback threads, so both the appends and the final comparison
  // hold the mutex.
  std::vector<std::string> paths;
  std::mutex mutex;

  // Runs once for each incoming call, whatever its method, because the service is registered as
  // the generic one. No request is ever read here.
  grpc::ServerGenericBidiReactor* CreateReactor(
      grpc::GenericCallbackServerContext* context) override {
    {
      // The path is stored before the refusal exists, so a client that has seen its call refused
      // can count on the path being recorded. With calls made one after another, the list
      // therefore keeps their order. The inner scope releases the lock before the reactor is made.
      std::lock_guard lock(mutex);
      paths.push_back(context->method());
    }
    class Refusal : public grpc::ServerGenericBidiReactor {
     public:
      // Finishing in the constructor is allowed: the library holds the status back until the
      // reactor is bound to the call.
      Refusal() { Finish(grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "recorded")); }
      // OnDone is the last callback the library makes on a reactor, so the object can delete
      // itself here. Deleting it any earlier would leave the library with a dangling pointer.
      void OnDone() override { delete this; }
    };
    // Nobody else owns this object; it lives until its own OnDone.
    return new Refusal;
  }
};

// Makes one blocking unary call through a pointer to a stub method and expects the recorder's
// refusal. A ClientContext serves a single call, so each use creates its own.
template <class Stub, class Call, class Request, class Reply>
void refused_call(Stub& stub, Call call, const Request& request, Reply& reply) {
  grpc::ClientContext context;
  // The deadline turns a call that never gets an answer into a failed expectation instead of a
  // hanging test.
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
  EXPECT_EQ((stub.*call)(&context, request, &reply).error_code(), grpc::StatusCode::UNIMPLEMENTED);
}

TEST(ProtoRoundTrip, StubsSendTheServersMethodPaths) {
  // Declared before the server so that it is destroyed after it, since the builder registers only
  // a pointer to it.
  PathRecorder recorder;
  grpc::ServerBuilder builder;
  builder.RegisterCallbackGenericService(&recorder);
  // No listening port is added. The stubs reach the server through the in-process channel only, so
  // the test needs no free port or network.
  std::unique_ptr<grpc::Server> server = builder.BuildAndStart();
  ASSERT_NE(server, nullptr);
  auto channel = server->InProcessChannel(grpc::ChannelArguments());

  // The calls from here on must stay in the order of the expected list below, because the
  // comparison is by position.
  auto classes = KelFeatureClassApi::NewStub(channel);
  proto::GetFeatureClassDescriptionsResponse descriptions;
  refused_call(*classes, &KelFeatureClassApi::Stub::get_feature_class_descriptions,
               proto::GetFeatureClassDescriptionsRequest{}, descriptions);
  proto::GetFeatureClassDescriptionResponse description;
  refused_call(*classes, &KelFeatureClassApi::Stub::get_feature_class_description,
               proto::GetFeatureClassDescriptionRequest{}, description);
  proto::GetFcDescriptionOfFeatureResponse of_feature;
  refused_call(*classes, &KelFeatureClassApi::Stub::get_fc_description_of_feature,
               proto::GetFcDescriptionOfFeatureRequest{}, of_feature);
  proto::AddFeatureAttributeResponse attribute;
  refused_call(*classes, &KelFeatureClassApi::Stub::add_feature_attribute,
               proto::AddFeatureAttributeRequest{}, attribute);
  auto commits = KelCommits::NewStub(channel);
  proto::CreateCommitResponse commit;
  refused_call(*commits, &KelCommits::Stub::CreateCommit, proto::CreateCommitRequest{}, commit);
  auto users = KelUserManagment::NewStub(channel);
  schema::GetUserByNameResponse user;
  refused_call(*users, &KelUserManagment::Stub::GetUserByName, schema::GetUserByNameRequest{},
               user);
  auto srs = KelSrsApi::NewStub(channel);
  proto::ListSrsResponse srs_list;
  refused_call(*srs, &KelSrsApi::Stub::list_srs, proto::ListSrsRequest{}, srs_list);
  auto network = KelNetworkApi::NewStub(channel);
  proto::GetVersionResponse version;
  refused_call(*network, &KelNetworkApi::Stub::get_version, proto::GetVersionRequest{}, version);
  auto pirk = KelPirk::NewStub(channel);
  proto::ListAllElementsResponse elements;
  refused_call(*pirk, &KelPirk::Stub::ListAllElements, proto::ListAllElementsRequest{}, elements);
  proto::ListAllElementLinksResponse links;
  refused_call(*pirk, &KelPirk::Stub::ListAllElementLinks, proto::ListAllElementLinksRequest{},
               links);
  proto::CreateLinkAdjacencyResponse link;
  refused_call(*pirk, &KelPirk::Stub::CreateLinkAdjacency, proto::CreateLinkAdjacencyRequest{},
               link);
  {
    // This method streams its requests, so it yields a writer instead of fitting the unary helper
    // above. The scope ends the writer, context and stub before the server is shut down.
    auto features = KelFeatureApi::NewStub(channel);
    grpc::ClientContext context;
    context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
    proto::CreateFeatureResponse created;
    auto writer = features->create_feature2(&context, &created);
    // The result is left unread because the server may already have refused the call by now; the
    // status that counts comes from Finish.
    writer->WritesDone();
    EXPECT_EQ(writer->Finish().error_code(), grpc::StatusCode::UNIMPLEMENTED);
  }
  // Shutdown waits for running calls to end, so no handler adds a path after this line.
  server->Shutdown();

  // A path is "/Service/method" in the exact spelling and letter case of the service definition.
  // Renaming a service or method there, or adding a package to it, changes the path and makes this
  // comparison fail.
  const std::vector<std::string> expected = {
      "/KelFeatureClassApi/get_feature_class_descriptions",
      "/KelFeatureClassApi/get_feature_class_description",
      "/KelFeatureClassApi/get_fc_description_of_feature",
      "/KelFeatureClassApi/add_feature_attribute",
      "/KelCommits/CreateCommit",
      "/KelUserManagment/GetUserByName",
      "/KelSrsApi/list_srs",
      "/KelNetworkApi/get_version",
      "/KelPirk/ListAllElements",
      "/KelPirk/ListAllElementLinks",
      "/KelPirk/CreateLinkAdjacency",
      "/KelFeatureApi/create_feature2",
  };
  std::lock_guard lock(recorder.mutex);
  EXPECT_EQ(recorder.paths, expected);
}

}  // namespace
