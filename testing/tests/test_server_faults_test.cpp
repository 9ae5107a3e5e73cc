// Injected faults: error envelopes of any kind, statuses, one invalid session, delays that a
// short deadline cuts off, early ends of the upload stream, replies replaced by raw bytes or by
// no message at all, repeated, padded or compressed, refusals after the response headers, and a
// prompt stop with a delayed call in flight.
#include <grpcpp/impl/client_unary_call.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/rpc_method.h>
#include <grpcpp/support/sync_stream.h>
#include <gtest/gtest.h>

#include <future>

#include "server_test_support.hpp"

namespace kel_testing {
namespace {

using namespace test_support;
using std::chrono::milliseconds;

// The order of the faults counts: tests that give one method several faults, each for one call,
// expect them to be used up in the order of the vector.
TestServer server_with(const std::vector<Fault>& faults) {
  auto scenario = small_scenario();
  scenario.faults = faults;
  return start_server(scenario);
}

grpc::Status list_srs(
    Stubs& stubs, proto::ListSrsResponse* reply,
    milliseconds deadline = std::chrono::duration_cast<milliseconds>(kCallDeadline)) {
  auto context = context_with(admin_authorization(), deadline);
  // The returned status tells only how the transport fared. A refusal in an error envelope comes
  // with an OK status, so callers look at the reply too.
  return stubs.srs->list_srs(context.get(), {}, reply);
}

// The reply of one list_srs call as it came over the wire: no message at all is an invalid
// buffer, and gRPC reports it as its own UNIMPLEMENTED status.
struct RawReply {
  grpc::Status status;
  // Unset when no message came, an empty string when a message of zero bytes came.
  std::optional<std::string> bytes;
};

// Makes the same call as the generated stub, but takes the reply as a ByteBuffer, so bytes that
// would not parse still reach the test.
RawReply raw_list_srs(TestServer& server) {
  const auto channel = server.make_channel();
  auto context = context_with(admin_authorization());
  const grpc::internal::RpcMethod method("/KelSrsApi/list_srs",
                                         grpc::internal::RpcMethod::NORMAL_RPC);
  const proto::ListSrsRequest request;
  grpc::ByteBuffer reply;
  RawReply raw;
  // The template arguments are spelled out so that the request is serialized as a protobuf message
  // while the reply stays raw.
  raw.status = grpc::internal::BlockingUnaryCall<google::protobuf::Message, grpc::ByteBuffer>(
      channel.get(), method, context.get(), request, &reply);
  std::vector<grpc::Slice> slices;
  // The buffer starts out invalid and stays so if no message arrives. A message of zero bytes
  // makes it valid, which keeps the two cases apart.
  if (reply.Valid() && reply.Dump(&slices).ok()) {
    raw.bytes.emplace();
    // One message may be spread over several slices, which have to be joined in order.
    for (const auto& slice : slices) {
      raw.bytes->append(reinterpret_cast<const char*>(slice.begin()), slice.size());
    }
  }
  return raw;
}

// Three faults of one call each are used up by the first three calls, and the fourth shows that
// the method then answers by itself.
TEST(TestServerFaults, AReplyFaultSendsItsBytesOrNoMessageInPlaceOfTheReply) {
  // The explicit length takes exactly these seven bytes, whatever their values.
  const std::string undecodable("\x0a\x05\x0a\x03\x12\x01\xff", 7);
  Fault bytes;
  bytes.method = Method::list_srs;
  bytes.times = 1;
  bytes.reply_bytes = undecodable;
  Fault empty = bytes;
  // Set but empty is a fault of its own: a message of zero bytes is sent, not the usual reply and
  // not nothing.
  empty.reply_bytes = "";
  Fault none;
  none.method = Method::list_srs;
  none.times = 1;
  none.no_reply_message = true;
  auto server = server_with({bytes, empty, none});

  const auto first = raw_list_srs(server);
  EXPECT_TRUE(first.status.ok()) << first.status.error_message();
  EXPECT_EQ(first.bytes, undecodable);
  const auto second = raw_list_srs(server);
  EXPECT_TRUE(second.status.ok()) << second.status.error_message();
  EXPECT_EQ(second.bytes, std::string());
  const auto third = raw_list_srs(server);
  // The client library makes up this status when a unary call ends well without a message; the
  // server did not send it.
  EXPECT_EQ(third.status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
  EXPECT_EQ(third.status.error_message(), "No message returned for unary request");
  EXPECT_FALSE(third.bytes);
  const auto fourth = raw_list_srs(server);
  ASSERT_TRUE(fourth.bytes);
  proto::ListSrsResponse reply;
  ASSERT_TRUE(reply.ParseFromString(*fourth.bytes));
  EXPECT_EQ(reply.response().srs_list_size(), 1);
  const auto requests = server.recorded_requests();
  ASSERT_EQ(requests.size(), 4u);
  // The third call counts as OK here too, since the server ended it with status 0 and only the
  // client turned that into an error.
  for (const auto& request : requests) EXPECT_EQ(request.status_code, 0);
}

// Every reply message of one list_srs call, read as a stream so that none is left behind.
struct RawReplies {
  grpc::Status status;
  std::vector<std::string> messages;
};

// Calls the unary method as if it streamed its replies. The wire format is the same for both, and
// a streaming reader hands over each message, where a unary call expects just one. It takes a
// channel, not a server, so that a test can pass one with its own compression settings.
RawReplies raw_list_srs_messages(const std::shared_ptr<grpc::Channel>& channel) {
  auto context = context_with(admin_authorization());
  const grpc::internal::RpcMethod method("/KelSrsApi/list_srs",
                                         grpc::internal::RpcMethod::SERVER_STREAMING);
  const proto::ListSrsRequest request;
  std::unique_ptr<grpc::ClientReader<grpc::ByteBuffer>> reader(
      grpc::internal::ClientReaderFactory<grpc::ByteBuffer>::Create(channel.get(), method,
                                                                    context.get(), request));
  RawReplies raw;
  grpc::ByteBuffer message;
  // Reads until the stream ends, because Finish gives the final status only once the messages are
  // consumed. The bytes are copied out before the next Read reuses the buffer.
  while (reader->Read(&message)) {
    std::vector<grpc::Slice> slices;
    EXPECT_TRUE(message.Dump(&slices).ok());
    auto& bytes = raw.messages.emplace_back();
    for (const auto& slice : slices) {
      bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
    }
  }
  raw.status = reader->Finish();
  return raw;
}

TEST(TestServerFaults, AReplyFaultRepeatsPadsOrCompressesTheMethodsOwnReply) {
  Fault twice;
  twice.method = Method::list_srs;
  twice.times = 1;
  // One extra message besides the usual reply, so two arrive.
  twice.extra_reply_messages = 1;
  // The copies keep the method and the limit of one call, and each clears what it took over, so
  // that every fault changes a single thing.
  Fault padded = twice;
  padded.extra_reply_messages = 0;
  // The size of the whole message, not of the padding added to it.
  padded.reply_size = 100'000;
  Fault compressed = padded;
  compressed.reply_size.reset();
  compressed.compress_reply = true;
  auto server = server_with({twice, padded, compressed});
  // The calls below must keep the order of the faults: repeated, padded, compressed. The third
  // goes over another channel but still uses up the third fault.
  const auto channel = server.make_channel();

  const auto repeated = raw_list_srs_messages(channel);
  EXPECT_TRUE(repeated.status.ok()) << repeated.status.error_message();
  ASSERT_EQ(repeated.messages.size(), 2u);
  EXPECT_EQ(repeated.messages[0], repeated.messages[1]);
  const auto large = raw_list_srs_messages(channel);
  ASSERT_EQ(large.messages.size(), 1u);
  EXPECT_EQ(large.messages[0].size(), 100'000u);
  // The padding is a field no reply declares: the reply reads as the method's own.
  proto::ListSrsResponse reply;
  ASSERT_TRUE(reply.ParseFromString(large.messages[0]));
  EXPECT_EQ(reply.response().srs_list_size(), 1);
  // The padding follows the reply's own bytes, which stay unchanged at the front.
  EXPECT_TRUE(large.messages[0].starts_with(repeated.messages[0]));
  // A client that offers no compression refuses the reply; the server compressed it anyway.
  grpc::ChannelArguments identity_only;
  // The argument is a set of bits, one per algorithm. Only the bit for "no compression" is set, so
  // the client announces that it accepts nothing else.
  identity_only.SetInt(GRPC_COMPRESSION_CHANNEL_ENABLED_ALGORITHMS_BITSET,
                       1u << GRPC_COMPRESS_NONE);
  // A custom channel does not go through make_channel, so it needs its own trust in the server's
  // authority.
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = server.certificates().authority.pem;
  const auto refused = raw_list_srs_messages(
      grpc::CreateCustomChannel(server.target(), grpc::SslCredentials(tls), identity_only));
  EXPECT_EQ(refused.status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
  // With all three faults used up, the ordinary channel gets one plain message, equal to the first
  // reply of the repeated case.
  const auto plain = raw_list_srs_messages(channel);
  EXPECT_EQ(plain.messages, std::vector<std::string>{repeated.messages[0]});
}

TEST(TestServerFaults, AnUploadAnsweredWithoutAMessageIsStoredAllTheSame) {
  Fault fault;
  fault.method = Method::create_feature2;
  fault.no_reply_message = true;
  auto server = server_with({fault});
  Stubs stubs(server.make_channel());
  // The fault names create_feature2 only, so this call is answered as usual.
  const auto commit = create_commit(stubs);
  const auto collection = id_bytes('c');
  // This upload is meant to be stored, so its header names a class of the scenario and a commit
  // the server has made.
  auto header = header_item(collection, proto::SubdividedGeometry);
  header.mutable_header()->set_feature_class_id(10);
  header.mutable_header()->set_commit_id(commit);

  const auto channel = server.make_channel();
  auto context = context_with(admin_authorization());
  const grpc::internal::RpcMethod method("/KelFeatureApi/create_feature2",
                                         grpc::internal::RpcMethod::CLIENT_STREAMING);
  // A raw buffer instead of the generated reply type, so that a missing message shows as an
  // invalid buffer.
  grpc::ByteBuffer reply;
  std::unique_ptr<grpc::ClientWriter<proto::CreateFeatureStream>> writer(
      grpc::internal::ClientWriterFactory<proto::CreateFeatureStream>::Create(
          channel.get(), method, context.get(), &reply));
  // Unlike in upload(), a failed write is an error here, because the server is expected to take
  // the whole stream.
  ASSERT_TRUE(writer->Write(header));
  ASSERT_TRUE(writer->Write(footer_item(collection)));
  writer->WritesDone();
  const auto status = writer->Finish();
  EXPECT_TRUE(status.ok()) << status.error_message();
  // The status is OK even without a message, unlike in the unary call of raw_list_srs, so only the
  // buffer reveals that none came.
  EXPECT_FALSE(reply.Valid());
  // The fault touches the answer alone; the upload itself went through.
  EXPECT_EQ(server.uploads().size(), 1u);
}

TEST(TestServerFaults, HeadersFirstSendsTheResponseHeadersBeforeTheRefusal) {
  // The run without early headers is the contrast: the client sees the same refusal both times,
  // and only the initial metadata differs. Each run has its own server and so an unused fault.
  for (const bool headers_first : {false, true}) {
    SCOPED_TRACE(headers_first);
    Fault fault;
    fault.method = Method::get_version;
    fault.invalid_session = true;
    fault.headers_first = headers_first;
    auto server = server_with({fault});
    Stubs stubs(server.make_channel());
    proto::GetVersionResponse reply;
    auto context = context_with(admin_authorization());
    const auto refused = stubs.network->get_version(context.get(), {}, &reply);
    EXPECT_EQ(refused.error_code(), grpc::StatusCode::UNAUTHENTICATED);
    EXPECT_EQ(refused.error_message(), "Invalid session");
    // A trailers-only refusal carries no response headers of its own.
    EXPECT_EQ(context->GetServerInitialMetadata().empty(), !headers_first);
  }
}

// The envelope travels inside a reply whose status is OK, so the call succeeds and the error shows
// only in the message.
TEST(TestServerFaults, ErrorEnvelopeCarriesTheKindItsDetailAndMessage) {
  Fault fault;
  fault.method = Method::list_srs;
  // Kind, message and detail. The kind selects the field of the error, here
  // geometry_version_not_found, and the JSON keys fill that field's members, so version_id reads
  // back as 17.
  fault.error =
      ErrorEnvelope{"GeometryVersionNotFound", "no such version", R"({"version_id": 17})"};
  auto server = server_with({fault});
  Stubs stubs(server.make_channel());
  proto::ListSrsResponse reply;
  ASSERT_TRUE(list_srs(stubs, &reply).ok());
  ASSERT_TRUE(reply.has_error());
  EXPECT_EQ(reply.error().message(), "no such version");
  EXPECT_EQ(reply.error().geometry_version_not_found().version_id(), 17);
}

// Kinds are checked when the server starts, so no call is needed: a known kind lets the start
// succeed and an unknown one makes it fail.
TEST(TestServerFaults, EveryKindSpellingOfTheProtocolIsAccepted) {
  // The misspelled names are intended, as are the snake case name and the empty kind. Correcting a
  // spelling here would drop a case.
  for (const auto* kind :
       {"UnknownSrsFromat", "UnknownSrsFormat", "feature_protperty_alias_not_found",
        "DynamicColorScaleNotFound", "AccessDenied", ""}) {
    Fault fault;
    fault.error = ErrorEnvelope{kind, "m", ""};
    auto scenario = small_scenario();
    scenario.faults = {fault};
    // Started directly, because start_server would abort the whole test program on a refusal
    // instead of handing it back.
    EXPECT_TRUE(TestServer::start(scenario)) << kind;
  }
  Fault unknown;
  unknown.error = ErrorEnvelope{"NoSuchKind", "m", ""};
  auto scenario = small_scenario();
  scenario.faults = {unknown};
  const auto refused = TestServer::start(scenario);
  ASSERT_FALSE(refused);
  // The message must name the rejected kind, so that whoever wrote the scenario can find the
  // entry.
  EXPECT_NE(refused.error().message.find("NoSuchKind"), std::string::npos);
}

TEST(TestServerFaults, StatusFaultAppliesForItsNumberOfCallsThenTheMethodAnswers) {
  Fault fault;
  fault.method = Method::list_srs;
  fault.times = 2;
  // 14 is the number of gRPC's UNAVAILABLE, which the client reports below.
  fault.status = StatusFault{14, "maintenance"};
  auto server = server_with({fault});
  Stubs stubs(server.make_channel());
  proto::ListSrsResponse reply;
  for (int call = 0; call < 2; ++call) {
    const auto status = list_srs(stubs, &reply);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::UNAVAILABLE);
    EXPECT_EQ(status.error_message(), "maintenance");
  }
  // The third call is past the limit of two and gets the method's own reply.
  EXPECT_TRUE(list_srs(stubs, &reply).ok());
  EXPECT_EQ(reply.response().srs_list_size(), 1);
}

// The credentials are valid in both calls. Only the fault causes the first refusal, and its limit
// of one call lets the same login succeed next.
TEST(TestServerFaults, InvalidSessionOnceLetsTheRetryThrough) {
  Fault fault;
  fault.method = Method::get_version;
  fault.times = 1;
  fault.invalid_session = true;
  auto server = server_with({fault});
  Stubs stubs(server.make_channel());
  proto::GetVersionResponse reply;
  auto first = context_with(admin_authorization());
  const auto refused = stubs.network->get_version(first.get(), {}, &reply);
  EXPECT_EQ(refused.error_code(), grpc::StatusCode::UNAUTHENTICATED);
  EXPECT_EQ(refused.error_message(), "Invalid session");
  auto retry = context_with(admin_authorization());
  EXPECT_TRUE(stubs.network->get_version(retry.get(), {}, &reply).ok());
}

TEST(TestServerFaults, ShortDeadlineEndsADelayedCallAndTheServerSeesTheCancellation) {
  Fault fault;
  fault.method = Method::list_srs;
  // Far longer than any limit in this test, so the call cannot pass by outlasting the delay.
  fault.delay = std::chrono::minutes(10);
  auto server = server_with({fault});
  const auto channel = server.make_channel();
  // Connected first, so that the short deadline is spent at the server and the call reaches it
  // however long a handshake takes on a loaded machine.
  ASSERT_TRUE(channel->WaitForConnected(std::chrono::system_clock::now() + kCallDeadline));
  Stubs stubs(channel);
  proto::ListSrsResponse reply;
  const auto started = std::chrono::steady_clock::now();
  const auto status = list_srs(stubs, &reply, milliseconds(2000));
  EXPECT_EQ(status.error_code(), grpc::StatusCode::DEADLINE_EXCEEDED);
  // The call's two seconds, not the server's ten minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // The client gives up on its own clock, possibly before the server has noticed. Waiting for the
  // answered request avoids reading the record too early.
  const auto requests = server.wait_for_answered_requests(1, std::chrono::seconds(30));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].cancelled);
}

TEST(TestServerFaults, StopEndsADelayedCallPromptly) {
  Fault fault;
  fault.method = Method::list_srs;
  fault.delay = std::chrono::minutes(10);
  auto server = server_with({fault});
  Stubs stubs(server.make_channel());
  // The call blocks, so it runs on its own thread. It uses the stubs by reference, which holds
  // because the future is destroyed before them and its destructor waits for the call.
  auto call = std::async(std::launch::async, [&] {
    proto::ListSrsResponse reply;
    return list_srs(stubs, &reply).error_code();
  });
  // The call is in its delay once the server has recorded it.
  const auto recorded_by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls until the request is recorded, for at most 30 seconds. The wait on the future serves as
  // the pause between two looks.
  while (server.recorded_requests().empty() && std::chrono::steady_clock::now() < recorded_by) {
    call.wait_for(milliseconds(10));
  }
  // Without this check, a call that never arrived would let the stop look prompt.
  ASSERT_FALSE(server.recorded_requests().empty());
  const auto started = std::chrono::steady_clock::now();
  // The 30 seconds allowed below are also less than the call's own deadline of 60, so a stop that
  // merely waited for the client to give up would fail.
  server.stop();
  // Promptly: not the call's ten minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  // Which error the client gets is left open; it just must not be a success.
  EXPECT_NE(call.get(), grpc::StatusCode::OK);
}

// Runs the three ways in which the server can end an upload early: with no answer configured it is
// ABORTED, with a status it is that status, and with an envelope the call is OK and the reply
// carries the error.
TEST(TestServerFaults, UploadEndedEarlyStoresNothing) {
  struct Case {
    std::optional<StatusFault> status;
    std::optional<ErrorEnvelope> error;
    grpc::StatusCode expected;
  };
  // 13 is the number of gRPC's INTERNAL.
  for (const auto& test :
       {Case{std::nullopt, std::nullopt, grpc::StatusCode::ABORTED},
        Case{StatusFault{13, "disk full"}, std::nullopt, grpc::StatusCode::INTERNAL},
        Case{std::nullopt, ErrorEnvelope{"Internal", "broken", ""}, grpc::StatusCode::OK}}) {
    Fault fault;
    fault.method = Method::create_feature2;
    // The server takes the header and one block of points, then ends the call.
    fault.end_stream_after = 2;
    fault.status = test.status;
    fault.error = test.error;
    auto server = server_with({fault});
    Stubs stubs(server.make_channel());
    const auto collection = id_bytes('c');
    std::vector<proto::CreateFeatureStream> items{
        header_item(collection, proto::SubdividedGeometry)};
    // With the header and the footer this makes 52 items, far more than the two the server takes.
    // Later writes may fail once the call has ended, which upload() tolerates.
    for (int i = 0; i < 50; ++i) items.push_back(points_item(collection, 0, 10));
    items.push_back(footer_item(collection));
    const auto result = upload(stubs, items);
    EXPECT_EQ(result.status.error_code(), test.expected);
    EXPECT_EQ(result.reply.has_error(), test.error.has_value());
    // Holds for the envelope case too: an OK status does not mean that the upload was stored.
    EXPECT_TRUE(server.uploads().empty());
    const auto requests = server.wait_for_answered_requests(1, std::chrono::seconds(30));
    // Counts the messages the server took from the stream, not the ones the client sent.
    EXPECT_EQ(requests.at(0).stream_messages, 2u);
  }
}

}  // namespace
}  // namespace kel_testing
