// Connecting to the Kel test server over TLS: certificate forms, endpoint and transport failures,
// the feature-level check, authorization, the session retry, time limits, the replies a call
// takes and reconnecting after a server restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <kel_helper/trace_context.hpp>
#include <kel_helper/tracing.hpp>
#include <kel_network/client_channel.hpp>
#include <kel_testing/outage_port.hpp>

#include "kel_api/api_client.hpp"
#include "kel_api/network_api.hpp"
#include "kel_api/typed_operations.hpp"
#include "kel_api/utils.hpp"
#include "server_fixture.hpp"

namespace kel3_api {
namespace {

using namespace std::chrono_literals;
using kel_testing::Fault;
using kel_testing::Method;
using testing::connect_demo;
using testing::demo_scenario;
using testing::inner_of;
using testing::start_server;
using testing::test_settings;

// How the call whose reply outgrew its connection's memory quota ends.
constexpr std::string_view kBuffersFull = "status: ResourceExhausted, message: \"Buffers full\"";

std::string error_text(const Result<ApiClient>& result) {
  return result ? std::string("<connected>") : result.error().text();
}

std::vector<kel_testing::RecordedRequest> requests_of(const kel_testing::TestServer& server,
                                                      Method method) {
  std::vector<kel_testing::RecordedRequest> found;
  for (auto& request : server.recorded_requests()) {
    if (request.method == method) found.push_back(request);
  }
  return found;
}

TEST(Connect, AcceptsTheRootCertificateAsPemDerOrCrt) {
  auto server = start_server(demo_scenario());
  const auto& authority = server.certificates().authority;
  for (const auto& path : {authority.pem_path, authority.der_path, authority.crt_path}) {
    auto client =
        connect(server.host(), server.port(), "demo", "demo", path.string(), test_settings());
    EXPECT_TRUE(client) << path << ": " << error_text(client);
  }
}

TEST(Connect, FailuresBeforeAndDuringTheConnectionHaveTheirTexts) {
  auto server = start_server(demo_scenario());
  const auto pem = server.ca_pem_path().string();
  const auto wrong_ca = server.certificates().unrelated_authority.pem_path.string();
  struct Case {
    std::string host;
    std::string cert_path;
    std::string text;
  };
  const Case cases[] = {
      {"localhost", "", "TLS certificate must be set."},
      {"", "", "TLS certificate must be set."},
      {"localhost", "/nowhere/root.cer", "Unknown extension"},
      {"localhost", wrong_ca, "transport error"},
      {"local host", pem, "invalid uri character"},
      {"localhost\n", pem, "invalid uri character"},
      {"localhost/path", pem, "invalid authority"},
      {"::1", pem, "invalid authority"},
      {"[::1", pem, "invalid authority"},
      {"", pem, "transport error"},
      {std::string(70000, 'a'), pem, "uri too long"},
  };
  const CallSettings settings{.connect_timeout = 1s, .unary_timeout = 1s};
  for (const auto& c : cases) {
    EXPECT_EQ(error_text(connect(c.host, server.port(), "demo", "demo", c.cert_path, settings)),
              c.text)
        << c.host.substr(0, 20) << " / " << c.cert_path;
  }
}

TEST(Connect, AnUnreachablePortIsATransportErrorWithinTheConnectTimeout) {
  std::uint16_t port = 0;
  std::filesystem::path ca;
  auto server = start_server(demo_scenario());
  port = server.port();
  const auto certificates = server.certificates();
  server.stop();
  const auto started = std::chrono::steady_clock::now();
  CallSettings settings{.connect_timeout = 500ms, .unary_timeout = 1s};
  const auto client = connect("localhost", port, "demo", "demo",
                              certificates.authority.pem_path.string(), settings);
  EXPECT_EQ(error_text(client), "transport error");
  // Within the half second asked for and the failure's cause, not the default 30 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

TEST(Connect, ARefusedConnectionOrAFailedHandshakeEndsAtOnceWithItsCauseInTheLog) {
  auto server = start_server(demo_scenario());
  auto closed = start_server(demo_scenario());
  const std::uint16_t closed_port = closed.port();
  closed.stop();
  struct Case {
    std::string label;
    std::uint16_t port;
    std::string cert_path;
    std::string cause;  // what the log names
  };
  const Case cases[] = {
      {"refused", closed_port, server.ca_pem_path().string(), "Connection refused"},
      {"certificate of another authority", server.port(),
       server.certificates().unrelated_authority.pem_path.string(), "handshake"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    kel_helper::tracing::ScopedCapture capture;
    const auto started = std::chrono::steady_clock::now();
    // The default readiness limit of 30 s is far beyond what either failure may take.
    const auto client = connect("localhost", c.port, "demo", "demo", c.cert_path, CallSettings{});
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_EQ(error_text(client), "transport error");
    const auto events = capture.events();
    EXPECT_TRUE(std::ranges::any_of(events, [&](const kel_helper::tracing::Event& event) {
      return event.level == kel_helper::tracing::Level::warn &&
             event.target == "kel3_api::common" && event.message.find(c.cause) != std::string::npos;
    })) << (events.empty() ? std::string("no events") : events.back().message);
  }
}

TEST(Connect, AcceptsOnlyFeatureLevel3_11) {
  struct Case {
    std::string version;
    std::string text;  // empty: accepted
  };
  const std::string level = "Kel-Api requires feature level 3.11.* but server only supports level ";
  const Case cases[] = {
      {"3.11.0", ""},
      {"3.11.17", ""},
      {"3.11.2+build.7", ""},
      {"3.12.0", level + "3.12.0"},
      {"3.10.9", level + "3.10.9"},
      {"4.11.0", level + "4.11.0"},
      {"3.11.2-rc.1", level + "3.11.2-rc.1"},
      {"3.11", "unexpected end of input while parsing minor version number"},
      {"", "empty string, expected a semver version"},
      {"v3.11.0", "unexpected character 'v' while parsing major version number"},
  };
  for (const auto& c : cases) {
    auto scenario = demo_scenario();
    scenario.version = c.version;
    const auto server = start_server(scenario);
    const auto client = connect_demo(server);
    EXPECT_EQ(client ? "" : client.error().text(), c.text) << c.version;
  }
}

TEST(Connect, AServerErrorInTheVersionReplyIsShownAsTheServerSentIt) {
  auto scenario = demo_scenario();
  Fault fault;
  fault.method = Method::get_version;
  fault.error = kel_testing::ErrorEnvelope{"AccessDenied", "Wrong project", ""};
  scenario.faults.push_back(fault);
  const auto server = start_server(scenario);
  const auto client = connect_demo(server);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().text(), "Some(AccessDenied(AccessDenied)): Wrong project");
  ASSERT_NE(client.error().error_as<KelProtoError>(), nullptr);
}

TEST(Connect, AFailedVersionCallShowsItsStatusWithoutCredentials) {
  auto scenario = demo_scenario();
  for (auto& user : scenario.users) user.password = "another";
  const auto server = start_server(scenario);
  const auto client = connect_demo(server);
  ASSERT_FALSE(client);
  EXPECT_TRUE(client.error().text().starts_with(
      "status: Unauthenticated, message: \"Invalid user name or password\""))
      << client.error().text();
  EXPECT_EQ(client.error().text().find("demo"), std::string::npos);
}

TEST(Authorization, TheFirstCallIsBasicAndLaterCallsUseTheSessionId) {
  auto server = start_server(demo_scenario());
  auto client = connect_demo(server);
  ASSERT_TRUE(client) << error_text(client);
  ASSERT_TRUE(network_api::get_version(inner_of(*client).network));
  ASSERT_TRUE(network_api::get_version(inner_of(*client).srs));

  const auto calls = requests_of(server, Method::get_version);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].metadata_value("authorization"), "Basic " + utils::base64_encode("demo:demo"));
  EXPECT_EQ(calls[1].authorization_scheme, "Session");
  EXPECT_EQ(calls[2].authorization_scheme, "Session");
  EXPECT_EQ(calls[1].metadata_value("authorization"), calls[2].metadata_value("authorization"));
  EXPECT_EQ(calls[1].user, "demo");
}

TEST(Authorization, AnInvalidSessionIsResentOnceWithUserAndPassword) {
  auto server = start_server(demo_scenario());
  auto client = connect_demo(server);
  ASSERT_TRUE(client) << error_text(client);
  server.expire_sessions();
  kel_helper::tracing::ScopedCapture capture;
  const auto version = network_api::get_version(inner_of(*client).network);
  ASSERT_TRUE(version) << version.error().text();
  EXPECT_EQ(*version, "3.11.4");

  const auto calls = requests_of(server, Method::get_version);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].authorization_scheme, "Session");
  EXPECT_EQ(calls[1].status_message, "Invalid session");
  EXPECT_EQ(calls[2].authorization_scheme, "Basic");
  int retries = 0;
  for (const auto& event : capture.events()) {
    if (event.message == "Retry request due do invalid session") {
      ++retries;
      EXPECT_EQ(event.level, kel_helper::tracing::Level::info);
      EXPECT_EQ(event.target, "kel3_api::common");
    }
  }
  EXPECT_EQ(retries, 1);
}

TEST(Authorization, AnInvalidSessionIsResentOnceAndOnlyWhenRefusedBeforeAnyHeader) {
  struct Case {
    std::string label;
    int refusals;
    bool headers_first;
    std::size_t sends;
    // How the next call authorizes: a refused session is forgotten, one refused late is kept.
    std::string next_scheme;
  };
  const Case cases[] = {
      // The resend is refused too: the caller gets it, without a third send.
      {"refused twice", 2, false, 3, "Basic"},
      // A refusal after the response headers is no session refusal to resend.
      {"refused after the headers", 1, true, 2, "Session"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto server = start_server(demo_scenario());
    auto client = connect_demo(server);
    ASSERT_TRUE(client) << error_text(client);
    Fault fault;
    fault.method = Method::get_version;
    fault.times = c.refusals;
    fault.invalid_session = true;
    fault.headers_first = c.headers_first;
    ASSERT_TRUE(server.add_fault(fault));
    const auto version = network_api::get_version(inner_of(*client).network);
    ASSERT_FALSE(version);
    EXPECT_TRUE(
        version.error().text().starts_with("status: Unauthenticated, message: \"Invalid session\""))
        << version.error().text();
    EXPECT_EQ(requests_of(server, Method::get_version).size(), c.sends);
    ASSERT_TRUE(network_api::get_version(inner_of(*client).network));
    EXPECT_EQ(requests_of(server, Method::get_version).back().authorization_scheme, c.next_scheme);
  }
}

TEST(Authorization, ARequestBeyondTheReplayLimitIsNotResent) {
  auto server = start_server(demo_scenario());
  auto client = connect_demo(server);
  ASSERT_TRUE(client) << error_text(client);
  server.expire_sessions();
  kel_helper::tracing::ScopedCapture capture;
  NewAttribute attribute;
  attribute.name = std::string(1'000'000, 'a');
  const auto added = feature_class_api::add_feature_attribute(*client, 10, attribute);
  ASSERT_FALSE(added);
  EXPECT_TRUE(added.error().text().starts_with(
      "status: ResourceExhausted, message: \"Buffer contains to main items\""))
      << added.error().text().substr(0, 200);
  EXPECT_EQ(requests_of(server, Method::add_feature_attribute).size(), 1u);
  EXPECT_TRUE(std::ranges::any_of(capture.events(), [](const auto& event) {
    return event.message == "Cannot replay buffered body, maximum buffer length reached";
  }));
}

TEST(Authorization, OtherRefusalsAreNotResent) {
  auto server = start_server(demo_scenario());
  auto client = connect_demo(server);
  ASSERT_TRUE(client) << error_text(client);
  const kel_testing::StatusFault refusals[] = {
      {16, "invalid session"}, {16, "Invalid session."}, {16, ""}, {7, "Invalid session"}};
  for (const auto& refusal : refusals) {
    const auto before = requests_of(server, Method::get_version).size();
    Fault fault;
    fault.method = Method::get_version;
    fault.times = 1;
    fault.status = refusal;
    ASSERT_TRUE(server.add_fault(fault));
    EXPECT_FALSE(network_api::get_version(inner_of(*client).network));
    EXPECT_EQ(requests_of(server, Method::get_version).size(), before + 1) << refusal.message;
  }
}

class FixedTraceContext : public kel_helper::tracing::TraceContextLayer {
 public:
  kel_helper::tracing::TraceContext context_for(std::span<const std::string>) override {
    kel_helper::tracing::SpanContext span;
    span.trace_id = {0x0af7651916cd43ddULL, 0x8448eb211c80319cULL};
    span.span_id = 0xb7ad6b7169203331ULL;
    span.trace_flags = 1;
    return {span};
  }
};

TEST(Authorization, TraceHeadersGoWithTheCallAndCredentialsNeverIntoTheTrace) {
  auto server = start_server(demo_scenario());
  auto client = connect_demo(server);
  ASSERT_TRUE(client) << error_text(client);
  kel_helper::tracing::ScopedCapture capture;
  kel_helper::tracing::set_trace_context_layer(std::make_shared<FixedTraceContext>());
  server.expire_sessions();
  const auto version = network_api::get_version(inner_of(*client).network);
  kel_helper::tracing::set_trace_context_layer(nullptr);
  ASSERT_TRUE(version) << version.error().text();

  const auto calls = requests_of(server, Method::get_version);
  ASSERT_EQ(calls.size(), 3u);
  for (std::size_t i : {1u, 2u}) {
    EXPECT_EQ(calls[i].metadata_value("traceparent"),
              "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01");
  }
  const auto session = calls[1].metadata_value("authorization")->substr(8);
  for (const auto& event : capture.events()) {
    EXPECT_EQ(event.message.find(session), std::string::npos) << event.message;
    EXPECT_EQ(event.message.find(utils::base64_encode("demo:demo")), std::string::npos);
  }
}

TEST(Deadlines, AStalledServerEndsTheCallInBoundedTime) {
  auto server = start_server(demo_scenario());
  auto client = connect_demo(server, test_settings(300ms));
  ASSERT_TRUE(client) << error_text(client);
  Fault fault;
  fault.method = Method::get_version;
  fault.delay = 10min;
  ASSERT_TRUE(server.add_fault(fault));
  const auto started = std::chrono::steady_clock::now();
  const auto version = network_api::get_version(inner_of(*client).network);
  ASSERT_FALSE(version);
  EXPECT_TRUE(version.error().text().starts_with("status: DeadlineExceeded"))
      << version.error().text();
  // The call's 300 ms, not the server's ten minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(UnaryCalls, RepliesWithoutAMessageUndecodableOrCompressedEndWithTheirStatus) {
  struct Case {
    std::string label;
    std::function<void(Fault&)> shape;
    std::string text;  // how the report begins
  };
  // A reference system whose name is the single byte 0xff: 0a 05 (Response) 0a 03 (srs_list)
  // 12 01 ff (name).
  const std::string bad_name("\x0a\x05\x0a\x03\x12\x01\xff", 7);
  const Case cases[] = {
      {"no message", [](Fault& f) { f.no_reply_message = true; },
       "status: Internal, message: \"Missing response message.\""},
      {"invalid UTF-8", [&](Fault& f) { f.reply_bytes = bad_name; },
       "status: Internal, message: \"failed to decode Protobuf message: SrsDefinition.name: "
       "Response.srs_list: ListSrsResponse.result: "},
      {"empty message", [](Fault& f) { f.reply_bytes = ""; },
       "Neither error nor resonse found for proto::ListSrsResponse"},
      // The client offers no compression and refuses what it did not offer.
      {"gzip-compressed", [](Fault& f) { f.compress_reply = true; },
       "status: Unimplemented, message: \"Compression algorithm 'gzip' is disabled.\""},
      // A message marked compressed under no encoding is not read as if it were plain.
      {"marked compressed without an encoding",
       [](Fault& f) { f.flag_compressed_without_encoding = true; },
       "status: Internal, message: \"A reply message was marked compressed, but no encoding was "
       "declared\""},
  };
  auto server = start_server(demo_scenario());
  auto client = connect_demo(server);
  ASSERT_TRUE(client) << error_text(client);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fault fault;
    fault.method = Method::list_srs;
    fault.times = 1;
    c.shape(fault);
    ASSERT_TRUE(server.add_fault(fault));
    const auto list = srs_api::list_srs(*client);
    ASSERT_FALSE(list);
    EXPECT_TRUE(list.error().text().starts_with(c.text)) << list.error().text();
  }
  EXPECT_TRUE(srs_api::list_srs(*client)) << "the connection serves on";
}

TEST(UnaryCalls, AReplyOfTwoMessagesIsTheFirstAndEndsAtOnce) {
  auto server = start_server(demo_scenario());
  auto client = connect_demo(server, test_settings(60s));
  ASSERT_TRUE(client) << error_text(client);
  Fault fault;
  fault.method = Method::list_srs;
  fault.times = 1;
  fault.extra_reply_messages = 1;
  ASSERT_TRUE(server.add_fault(fault));
  const auto started = std::chrono::steady_clock::now();
  const auto list = srs_api::list_srs(*client);
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(list->size(), 3u);
  // A call that left the second message unread would end only at the 60 s deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
}

TEST(UnaryCalls, RepliesThatArriveTogetherAreEachBoundedOnTheirOwn) {
  // Just below the receive limit; four of them at once are twice what one connection may hold.
  constexpr std::size_t kNearLimit = kel_network::kMaxReplyMessageBytes - 100'000;
  constexpr std::size_t kHostile = std::size_t{100} << 20;
  constexpr int kNearLimitCalls = 4;
  auto server = start_server(demo_scenario());
  // Alone, the calls take a few seconds, most of it the hostile reply filling its quota; four
  // such tests beside each other on a loaded machine take several times that. The deadline lies
  // far beyond, so that the quota ends the hostile call, never the deadline.
  auto client = connect_demo(server, test_settings(90s));
  ASSERT_TRUE(client) << error_text(client);
  // Each call is held until all have arrived, so that their replies are under way together.
  for (const std::size_t size : {kHostile, kNearLimit}) {
    Fault fault;
    fault.method = Method::list_srs;
    fault.times = size == kHostile ? 1 : kNearLimitCalls;
    fault.delay = 2s;
    fault.reply_size = size;
    ASSERT_TRUE(server.add_fault(fault));
  }
  std::vector<std::future<std::string>> calls;
  for (int i = 0; i < kNearLimitCalls + 1; ++i) {
    calls.push_back(std::async(std::launch::async, [&] {
      const auto list = srs_api::list_srs(*client);
      return list ? std::string("<listed>") : list.error().text();
    }));
  }
  std::vector<std::string> outcomes;
  for (auto& call : calls) outcomes.push_back(call.get());
  // Whichever call drew the hostile reply is refused by its own quota; no other call is.
  EXPECT_EQ(std::ranges::count(outcomes, "<listed>"), kNearLimitCalls)
      << ::testing::PrintToString(outcomes);
  EXPECT_EQ(std::ranges::count_if(
                outcomes, [](const std::string& text) { return text.starts_with(kBuffersFull); }),
            1)
      << ::testing::PrintToString(outcomes);
}

TEST(Reconnect, AServerBackAfterAnOutageAnswersTheNextCallAtOnce) {
  const auto scenario = demo_scenario();
  auto server = start_server(scenario);
  // The readiness time of the application, so that a wait for it shows.
  auto settings = test_settings();
  settings.connect_timeout = CallSettings{}.connect_timeout;
  auto client = connect_demo(server, settings);
  ASSERT_TRUE(client) << error_text(client);
  const std::uint16_t port = server.port();
  server.stop();
  {
    // The client learns that the connection is gone before it calls again.
    const auto lease = inner_of(*client).srs.channels()->lease();
    auto state = lease.channel().GetState(false);
    while (state == GRPC_CHANNEL_READY &&
           lease.channel().WaitForStateChange(state, std::chrono::system_clock::now() + 30s)) {
      state = lease.channel().GetState(false);
    }
    ASSERT_NE(state, GRPC_CHANNEL_READY);
  }

  {
    // A frozen server: the attempt hangs, and gRPC reports CONNECTING for as long as its own
    // connect timeout (20 s). The call gives it the few seconds of one fresh attempt, not the
    // whole readiness time.
    auto frozen =
        kel_testing::OutagePort::open(port, kel_testing::OutagePort::Behaviour::never_answers);
    ASSERT_TRUE(frozen) << frozen.error();
    const auto started = std::chrono::steady_clock::now();
    const auto refused = srs_api::list_srs(*client);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with(
        "status: Unknown, message: \"Service was not ready: transport error\""))
        << refused.error().text();
    // The fresh attempt's few seconds, not the readiness time of 30 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  }

  {
    // A server that closes every connection: the test sees each attempt of gRPC fail. gRPC waits
    // longer before each next attempt (1.6 times, give or take a fifth). Once two attempts lie
    // two seconds or more apart, the next waits at least 3.3 s: beyond the few seconds of the
    // fresh attempt a call makes. Here gRPC's attempts after the frozen server's come about ten
    // seconds apart (its backoff and a fresh resolution of the server's name), so the outage
    // lasts about twenty seconds: the shortest that shows two of them.
    auto closing =
        kel_testing::OutagePort::open(port, kel_testing::OutagePort::Behaviour::closes_at_once);
    ASSERT_TRUE(closing) << closing.error();
    std::size_t seen = 0;
    bool backed_off = false;
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!backed_off && std::chrono::steady_clock::now() < give_up) {
      // gRPC makes its next attempt once it is asked to connect and its backoff has passed.
      (void)inner_of(*client).srs.channels()->lease().channel().GetState(true);
      const auto arrivals = (*closing)->wait_for_connections(seen + 1, 100ms);
      if (arrivals.size() == seen) continue;
      seen = arrivals.size();
      backed_off = seen >= 2 && arrivals[seen - 1] - arrivals[seen - 2] >= 2s;
    }
    ASSERT_TRUE(backed_off) << seen << " attempts";
  }
  kel_testing::TestServerOptions same_place;
  same_place.port = port;
  same_place.certificates = server.certificates();
  auto restarted = kel_testing::TestServer::start(scenario, same_place);
  ASSERT_TRUE(restarted) << restarted.error().message;
  // The channel was connected before: its backoff is reset and it connects at once. Without the
  // reset the call waits for gRPC's next attempt, 3.3 s or more away, and fails after its fresh
  // attempt.
  const auto started = std::chrono::steady_clock::now();
  const auto list = srs_api::list_srs(*client);
  const auto reconnected_in = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(list) << list.error().text();
  // At once is what a new connection takes on this machine now: a client that connects afresh
  // is timed beside it, so that a loaded machine slows both alike. A bound on reconnecting, not a
  // speed target.
  const auto fresh_started = std::chrono::steady_clock::now();
  auto fresh = connect_demo(*restarted, settings);
  ASSERT_TRUE(fresh) << error_text(fresh);
  ASSERT_TRUE(srs_api::list_srs(*fresh));
  const auto fresh_in = std::chrono::steady_clock::now() - fresh_started;
  EXPECT_LT(reconnected_in, 2 * fresh_in + 1s);
}

TEST(ApiClientHandle, AfterReleaseEveryCallFailsAndASecondReleaseDoesNothing) {
  auto server = start_server(demo_scenario());
  auto client = connect_demo(server);
  ASSERT_TRUE(client) << error_text(client);
  drop_api_client(*client);
  const auto inner = get_client(*client);
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().text(), "self.client is a nullptr");
  drop_api_client(*client);
  EXPECT_FALSE(clone_api_client(*client));
}

}  // namespace
}  // namespace kel3_api
