// The create call of an import against every answer a server can give, over TLS: replies that do
// not decode, carry no message, come compressed or twice, a reply far beyond what the client
// takes, a server that reads slowly or reads nothing for a while, and a server process that is
// frozen mid-upload. Each ends the import with its result or its own text within a bounded time,
// and this process lives on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <kel_helper/tracing.hpp>
#include <kel_network/client_channel.hpp>
#include <kel_testing/child_server.hpp>
#include <kel_testing/loopback_proxy.hpp>
#include <kel_testing/peak_memory.hpp>
#include <kel_testing/sanitizers.hpp>
#include <kel_testing/temporary_directory.hpp>
#include <kel_testing/test_server.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../server_fixture.hpp"
#include "kel_api/driver/file_import.hpp"
#include "kel_api/typed_operations.hpp"
#include "line_shapefile.hpp"

namespace kel3_api {
namespace {

using namespace std::chrono_literals;
using kel_testing::Fault;
using kel_testing::Method;

// Far past what any of these imports takes on a loaded machine, and short of the minute and more
// after which the connection's own keepalive would end a call the stall limit did not.
constexpr auto kBound = 45s;
// What the user reads when a stall limit of 2 s ended an upload handed to the connection whole:
// the question, asked at half the limit, had 0.9 s.
constexpr std::string_view kNoProgressAfterUpload =
    "No progress for 2 s, and the question whether the server is still reading got no answer "
    "within 0.9 s: whether it stored the upload is not known";
// How a call whose reply outgrew its connection's memory quota ends.
constexpr std::string_view kBuffersFull = "status: ResourceExhausted, message: \"Buffers full\"";

// A line shapefile of `points` points and the request that imports it under `commit`.
class LineImport {
 public:
  LineImport(std::size_t points, std::int64_t commit) {
    testing::write_lines(folder_.path() / "line.shp", {{testing::zigzag_line(points), {}}});
    request_.srs = srs_choice::Epsg{"25832"};
    request_.feature_class_id = 20;
    request_.commit_id = commit;
    request_.folder = folder_.path().string();
    request_.file_name = "line.shp";
    request_.name = "line";
    request_.input_format = InputFormat::SHP;
    request_.import_options.geometry_type = 5;
  }

  // The import as the driver runs it, with how long it took.
  std::pair<Result<FeatureRecord>, std::chrono::steady_clock::duration> run(ApiClient& client) {
    const auto started = std::chrono::steady_clock::now();
    auto result = create_feature_from_file(client, {}, request_);
    return {std::move(result), std::chrono::steady_clock::now() - started};
  }

 private:
  kel_testing::TemporaryDirectory folder_ = *kel_testing::TemporaryDirectory::create("answers");
  FileImportRequest request_;
};

// A client logged in as demo, and the import of a line into a commit of its own.
struct ImportSession {
  ApiClient client;
  LineImport import;
};

Result<ImportSession> import_session(Result<ApiClient> connected, std::size_t points) {
  if (!connected) return std::unexpected(std::move(connected.error()));
  auto commit = commits_api::create_commit(*connected, "answers");
  if (!commit) return std::unexpected(std::move(commit.error()));
  return ImportSession{std::move(*connected), LineImport(points, commit->id)};
}

std::string text_of(const Result<FeatureRecord>& result) {
  return result ? std::string("<created>") : result.error().text();
}

TEST(CreateCallAnswers, RepliesThatDoNotDecodeCarryNoMessageOrComeCompressedEndWithTheirText) {
  struct Case {
    std::string label;
    std::function<void(Fault&)> shape;
    std::string text;  // how the import's error begins
  };
  // 0a 05 (Response) 0a 03 (feature_description) 12 01 ff (name, the byte 0xff).
  const std::string bad_name("\x0a\x05\x0a\x03\x12\x01\xff", 7);
  // 12 03 (Error) 0a 01 ff (message, the byte 0xff).
  const std::string bad_error_text("\x12\x03\x0a\x01\xff", 5);
  const Case cases[] = {
      {"invalid UTF-8 in the feature name", [&](Fault& f) { f.reply_bytes = bad_name; },
       "status: Internal, message: \"failed to decode Protobuf message: FeatureDescription.name: "
       "Response.feature_description: CreateFeatureResponse.result: "},
      {"invalid UTF-8 in the error text", [&](Fault& f) { f.reply_bytes = bad_error_text; },
       "status: Internal, message: \"failed to decode Protobuf message: Error.message: "
       "CreateFeatureResponse.result: "},
      {"no message", [](Fault& f) { f.no_reply_message = true; },
       "status: Internal, message: \"Missing response message.\""},
      {"an empty message", [](Fault& f) { f.reply_bytes = ""; },
       "Create feature returned no result"},
      // The client offers no compression and refuses what it did not offer.
      {"a gzip-compressed reply", [](Fault& f) { f.compress_reply = true; },
       "status: Unimplemented, message: \"Compression algorithm 'gzip' is disabled.\""},
      {"a reply marked compressed without an encoding",
       [](Fault& f) { f.flag_compressed_without_encoding = true; },
       "status: Internal, message: \"A reply message was marked compressed, but no encoding was "
       "declared\""},
  };
  auto server = testing::start_server(testing::demo_scenario());
  auto session = import_session(testing::connect_demo(server), 3);
  ASSERT_TRUE(session) << session.error().text();
  auto& [client, import] = *session;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fault fault;
    fault.method = Method::create_feature2;
    fault.times = 1;
    c.shape(fault);
    ASSERT_TRUE(server.add_fault(fault));
    const auto [feature, took] = import.run(client);
    ASSERT_FALSE(feature);
    EXPECT_TRUE(text_of(feature).starts_with(c.text)) << text_of(feature);
    EXPECT_LT(took, kBound);
  }
  const auto [feature, took] = import.run(client);
  EXPECT_TRUE(feature) << "the next import goes through: " << text_of(feature);
}

TEST(CreateCallAnswers, AReplyOfTwoMessagesIsTheFirstAndTheFeatureIsStoredOnce) {
  auto server = testing::start_server(testing::demo_scenario());
  auto session = import_session(testing::connect_demo(server), 3);
  ASSERT_TRUE(session) << session.error().text();
  auto& [client, import] = *session;
  Fault fault;
  fault.method = Method::create_feature2;
  fault.times = 1;
  fault.extra_reply_messages = 1;
  ASSERT_TRUE(server.add_fault(fault));

  const auto [feature, took] = import.run(client);
  ASSERT_TRUE(feature) << text_of(feature);
  const auto uploads = server.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(feature->id, uploads[0].id);
  EXPECT_LT(took, kBound);
}

// The calls of `method` among `records`, from the one at `from` on.
std::vector<kel_testing::RecordedRequest> calls_of(
    const std::vector<kel_testing::RecordedRequest>& records, Method method, std::size_t from = 0) {
  std::vector<kel_testing::RecordedRequest> found;
  for (std::size_t i = from; i < records.size(); ++i) {
    if (records[i].method == method) found.push_back(records[i]);
  }
  return found;
}

// Runs the import on a thread of its own and returns once the server has its create call.
std::future<std::pair<Result<FeatureRecord>, std::chrono::steady_clock::duration>> upload_under_way(
    LineImport& import, ApiClient& client, const kel_testing::TestServer& server) {
  auto upload = std::async(std::launch::async, [&] { return import.run(client); });
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (calls_of(server.recorded_requests(), Method::create_feature2).empty() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  return upload;
}

bool logged_retry(const kel_helper::tracing::ScopedCapture& capture) {
  return std::ranges::any_of(capture.events(), [](const auto& event) {
    return event.message == "Retry request due do invalid session";
  });
}

// The stall limit of the tests of a slow server: the liveness question has a quarter of it, room
// for a TLS handshake and an answer on a machine loaded several times over.
constexpr auto kStallLimit = 2s;
// The stall limit of the tests whose server answers the liveness question at once: it is asked at
// half the limit, and its answer has most of the rest, room for a reply's first bytes on a machine
// loaded several times over.
constexpr auto kQuestionStallLimit = 1s;
// How a slow server takes the upload: in all, for well over the stall limit.
const auto kReadSlowly = [](Fault& f) { f.read_interval = 900ms; };
const auto kHoldTwoLimits = [](Fault& f) { f.delay = 2 * kStallLimit; };

struct SlowServer {
  std::string label;
  std::size_t points;
  std::function<void(Fault&)> slow;
  // As some servers and proxies allow: the upload's connection has no stream to spare.
  std::optional<int> streams_per_connection = {};
  // How the server answers the liveness questions, and the status they then end with.
  std::function<void(Fault&)> questions = {};
  int question_status = 0;
  std::chrono::milliseconds stall_limit = kStallLimit;
};

// Imports through a server that is slow as `c` says and checks that the upload is stored, and
// how the server was asked whether it still answers.
void expect_waited_for(const SlowServer& c) {
  SCOPED_TRACE(c.label);
  kel_testing::TestServerOptions options;
  options.max_concurrent_streams = c.streams_per_connection;
  auto server = kel_testing::TestServer::start(testing::demo_scenario(), options);
  ASSERT_TRUE(server) << server.error().message;
  auto settings = testing::test_settings();
  settings.upload_stall_timeout = c.stall_limit;
  auto session = import_session(testing::connect_demo(*server, settings), c.points);
  ASSERT_TRUE(session) << session.error().text();
  auto& [client, import] = *session;
  Fault fault;
  fault.method = Method::create_feature2;
  c.slow(fault);
  ASSERT_TRUE(server->add_fault(fault));
  if (c.questions) {
    Fault answers;
    answers.method = Method::get_version;
    c.questions(answers);
    ASSERT_TRUE(server->add_fault(answers));
  }
  const std::size_t before = server->recorded_requests().size();

  const kel_helper::tracing::ScopedCapture capture;
  const auto [feature, took] = import.run(client);
  ASSERT_TRUE(feature) << text_of(feature);
  EXPECT_EQ(server->uploads().size(), 1u);
  const auto records = server->recorded_requests();
  const auto uploads = calls_of(records, Method::create_feature2, before);
  ASSERT_EQ(uploads.size(), 1u);
  // The server was slow for well over the limit.
  const auto slow_for = fault.delay + fault.read_interval * uploads[0].stream_messages;
  EXPECT_GE(slow_for, 2 * c.stall_limit);
  EXPECT_GE(took, slow_for);
  // The client asked whether the server still answers: with the version call the server offers,
  // authorized as every call of the session, on a connection of its own once that is made.
  const auto questions = calls_of(records, Method::get_version, before);
  EXPECT_FALSE(questions.empty());
  for (const auto& question : questions) {
    EXPECT_EQ(question.authorization_scheme, "Session");
    EXPECT_EQ(question.status_code, c.question_status) << question.status_message;
  }
  EXPECT_TRUE(std::ranges::any_of(
      questions, [&](const auto& question) { return question.peer != uploads[0].peer; }));
  // The session outlived the questions.
  EXPECT_FALSE(logged_retry(capture));
  ASSERT_TRUE(srs_api::list_srs(client));
  const auto listed = calls_of(server->recorded_requests(), Method::list_srs, before);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].authorization_scheme, "Session");
}

TEST(CreateCallAnswers, AServerThatKeepsReadingIsWaitedForPastTheStallLimit) {
  const SlowServer cases[] = {
      // Every message fits the connection's window: the call waits for the reply while the
      // server reads.
      {"a message every 900 ms", 3, kReadSlowly},
      {"a message every 900 ms, one stream per connection", 3, kReadSlowly, 1},
      // Megabytes beyond the window: the call also waits to write, for as long as the server's
      // flow control holds back.
      {"a batch every 50 ms", 200'000, [](Fault& f) { f.read_interval = 50ms; }},
  };
  for (const auto& c : cases) expect_waited_for(c);
}

TEST(CreateCallAnswers, AServerThatHoldsItsAnswerIsWaitedForPastTheStallLimit) {
  const SlowServer cases[] = {
      {"two limits before reading the line", 3, kHoldTwoLimits},
      {"two limits before reading megabytes", 500'000, kHoldTwoLimits},
      {"two limits before reading megabytes, one stream per connection", 500'000, kHoldTwoLimits,
       1},
  };
  for (const auto& c : cases) expect_waited_for(c);
}

TEST(CreateCallAnswers, AnyStatusTheServerSendsAnswersTheQuestionAndLeavesTheSessionAlone) {
  // A gateway that sheds load, a server that drains, a refused session: each is an answer. A
  // refused question is never resent and leaves the session of the calls alone.
  const SlowServer cases[] = {
      {"questions answered UNAVAILABLE",
       3,
       kReadSlowly,
       {},
       [](Fault& f) {
         f.status = kel_testing::StatusFault{14, "The service is shedding load"};
       },
       14},
      {"questions refused for an invalid session",
       3,
       kReadSlowly,
       {},
       [](Fault& f) { f.invalid_session = true; },
       16},
  };
  for (const auto& c : cases) expect_waited_for(c);
}

TEST(CreateCallAnswers, ACancelledOrExpiredAnswerOfTheServerKeepsAHeldUploadAlive) {
  // A gateway that gave up on its upstream call answers DEADLINE_EXCEEDED, one that dropped it
  // CANCELLED: either is the server's own answer, not silence. The answer comes over a connection
  // of its own, whose handshake on a machine loaded several times over can take most of a second:
  // the limit leaves it room enough that only a server's silence can end the upload.
  static constexpr auto limit = 3 * kQuestionStallLimit;
  const auto hold = [](Fault& f) { f.delay = 2 * limit; };
  const SlowServer cases[] = {
      {"questions answered CANCELLED",
       3,
       hold,
       {},
       [](Fault& f) {
         f.status = kel_testing::StatusFault{1, "The upstream call was cancelled"};
       },
       1,
       limit},
      {"questions answered DEADLINE_EXCEEDED",
       3,
       hold,
       {},
       [](Fault& f) {
         f.status = kel_testing::StatusFault{4, "upstream request timeout"};
       },
       4,
       limit},
  };
  for (const auto& c : cases) expect_waited_for(c);
}

// The server's own status when it ends the upload: "status: Unavailable, message: \"...\"".
std::string status_text_start(std::string_view code_name, std::string_view message) {
  return "status: " + std::string(code_name) + ", message: \"" + std::string(message) + "\"";
}

TEST(CreateCallAnswers, AServersOwnStatusShowsItsTextAndWhetherTheUploadWasCutShort) {
  constexpr std::string_view kRefusal = "The store is read-only for maintenance";
  struct Case {
    std::string label;
    int code;
    std::string_view code_name;
    // The server reads this many messages, then ends the call.
    std::size_t reads;
    bool headers_first;
    // The client was still sending: the server has no whole upload.
    bool cut_short;
    // The server goes down once it has answered: GOAWAY, and the connection closed at once.
    bool goes_down = false;
  };
  const Case cases[] = {
      {"UNAVAILABLE while the upload is sent", 14, "Unavailable", 1, false, true},
      {"UNAVAILABLE after response headers while the upload is sent", 14, "Unavailable", 1, true,
       true},
      {"INTERNAL while the upload is sent", 13, "Internal", 1, false, true},
      {"UNAVAILABLE once the whole upload was sent", 14, "Unavailable", 1'000'000, false, false},
      {"UNAVAILABLE and the connection closed at once", 14, "Unavailable", 1, false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto server = testing::start_server(testing::demo_scenario());
    if (c.goes_down) {
      server.on_answered([&server](const kel_testing::RecordedRequest& answered) {
        if (answered.method == Method::create_feature2) server.drain(500ms);
      });
    }
    // Megabytes beyond the connection's window while the server ends early; a line that fits
    // it otherwise.
    auto session = import_session(testing::connect_demo(server), c.cut_short ? 500'000 : 3);
    ASSERT_TRUE(session) << session.error().text();
    auto& [client, import] = *session;
    Fault fault;
    fault.method = Method::create_feature2;
    fault.end_stream_after = c.reads;
    fault.status = kel_testing::StatusFault{c.code, std::string(kRefusal)};
    fault.headers_first = c.headers_first;
    ASSERT_TRUE(server.add_fault(fault));

    const auto [feature, took] = import.run(client);
    const std::string text = text_of(feature);
    EXPECT_TRUE(text.starts_with(status_text_start(c.code_name, kRefusal))) << text;
    EXPECT_EQ(text.ends_with(kel_network::sending_geometry::kNothingStoredNote), c.cut_short)
        << text;
    EXPECT_TRUE(server.uploads().empty());
    EXPECT_LT(took, kBound);
  }
}

TEST(CreateCallAnswers, AFeatureDescribedBeforeTheWholeUploadWasSentIsAFailureThatNamesIt) {
  // A server that stops reading after a few items and answers as if the upload were whole: the
  // feature it stored lacks the rest, which was never sent.
  auto server = testing::start_server(testing::demo_scenario());
  auto session = import_session(testing::connect_demo(server), 500'000);
  ASSERT_TRUE(session) << session.error().text();
  auto& [client, import] = *session;
  proto::CreateFeatureResponse described;
  described.mutable_response()->mutable_feature_description()->set_id(4242);
  Fault early;
  early.method = Method::create_feature2;
  early.times = 1;
  early.end_stream_after = 3;
  early.reply_bytes = described.SerializeAsString();
  ASSERT_TRUE(server.add_fault(early));

  const auto [feature, took] = import.run(client);
  ASSERT_FALSE(feature) << "the incomplete feature was taken for the upload";
  const std::string text = text_of(feature);
  // The reader may or may not have made its last items when the call ended.
  const std::regex shown(
      R"(The server answered before it had the whole upload: (\d+) of (at least )?(\d+) items )"
      R"(were sent; the stored feature is incomplete \(feature id 4242\))");
  std::smatch counts;
  ASSERT_TRUE(std::regex_match(text, counts, shown)) << text;
  const auto sent = std::stoull(counts[1].str());
  const auto made = std::stoull(counts[3].str());
  // The three the server read, perhaps more that the connection took, and never all.
  EXPECT_GE(sent, 3u);
  EXPECT_LT(sent, made);
  const auto answered = calls_of(server.recorded_requests(), Method::create_feature2);
  ASSERT_EQ(answered.size(), 1u);
  EXPECT_EQ(answered[0].stream_messages, 3u);
  EXPECT_LT(took, kBound);
}

TEST(CreateCallAnswers, AHugeReplyIsRefusedWithoutBeingHeldWhole) {
  constexpr std::size_t kHugeReply = std::size_t{100} << 20;
  // The server runs in a process of its own, so that only the client's memory is measured here.
  auto folder = kel_testing::TemporaryDirectory::create("huge-reply");
  ASSERT_TRUE(folder) << folder.error();
  auto scenario = nlohmann::json::parse(std::ifstream(KEL_API_DEMO_SCENARIO));
  scenario["faults"] = {{{"method", "list_srs"}, {"reply_size", kHugeReply}},
                        {{"method", "create_feature2"}, {"reply_size", kHugeReply}}};
  const auto scenario_path = folder->path() / "huge_replies.json";
  std::ofstream(scenario_path) << scenario.dump();
  auto child = kel_testing::ChildServer::start(scenario_path);
  ASSERT_TRUE(child) << child.error().message;
  auto session = import_session(connect("localhost", child->port(), "demo", "demo",
                                        child->ca_pem_path().string(), testing::test_settings(90s)),
                                3);
  ASSERT_TRUE(session) << session.error().text();
  auto& [client, import] = *session;

  // What the call may have held at most: the connection's quota is twice the receive limit, and
  // gRPC's reclaimer runs a little after the quota is full; 8 to 15 MiB are seen under load.
  constexpr std::uint64_t kBound = 8 * std::uint64_t{kel_network::kMaxReplyMessageBytes};
  struct Case {
    std::string label;
    std::function<std::string()> call;
  };
  const Case cases[] = {
      {"a unary call",
       [&] {
         const auto list = srs_api::list_srs(client);
         return list ? std::string("<listed>") : list.error().text();
       }},
      {"the create call", [&] { return text_of(import.run(client).first); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const kel_testing::PeakMemory memory;
    const std::string text = c.call();
    // The quota's own refusal: gRPC dropped the call once its buffers were full.
    EXPECT_TRUE(text.starts_with(kBuffersFull)) << text;
    // Under AddressSanitizer every buffer the call freed stays resident, which says nothing of
    // what it held at once.
    if (!kel_testing::kAddressSanitizer) {
      EXPECT_LT(memory.growth_bytes(), kBound) << text;
    }
  }
}

TEST(CreateCallAnswers, HostileRepliesBesideAnUploadEndOnlyTheirOwnCalls) {
  constexpr std::size_t kHostile = std::size_t{100} << 20;
  // gRPC's quota cancels calls of the connection whose memory it reclaims one at a time, in the
  // order of its stream table: beside an upload that shared their connection, each round of two
  // would end it two times in three, three rounds in nearly every run.
  constexpr int kRounds = 3;
  constexpr int kTogether = 2;
  auto server = testing::start_server(testing::demo_scenario());
  // The hostile calls' deadline lies far beyond the seconds their quota takes to fill on a loaded
  // machine, so that the quota ends them, never the deadline.
  auto session = import_session(testing::connect_demo(server, testing::test_settings(90s)), 3);
  ASSERT_TRUE(session) << session.error().text();
  auto& [client, import] = *session;
  Fault held;
  held.method = Method::create_feature2;
  held.times = 1;
  held.delay = 5s;  // the upload waits for its reply while the hostile replies arrive
  ASSERT_TRUE(server.add_fault(held));
  Fault hostile;
  hostile.method = Method::list_srs;
  hostile.times = kRounds * kTogether;
  hostile.reply_size = kHostile;
  ASSERT_TRUE(server.add_fault(hostile));

  auto upload = upload_under_way(import, client, server);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < kTogether; ++i) {
      calls.push_back(std::async(std::launch::async, [&] {
        const auto list = srs_api::list_srs(client);
        return list ? std::string("<listed>") : list.error().text();
      }));
    }
    for (auto& call : calls) {
      const std::string text = call.get();
      EXPECT_TRUE(text.starts_with(kBuffersFull)) << text;
    }
  }
  const auto [feature, took] = upload.get();
  EXPECT_TRUE(feature) << text_of(feature);
  EXPECT_EQ(server.uploads().size(), 1u);
}

// The create call the child has answered after its first `before` records, once it is in the
// record; the liveness questions may be answered too, once the child goes on.
std::optional<kel_testing::RecordedRequest> answered_create_call(
    const kel_testing::ChildServer& child, std::size_t before) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (true) {
    const auto answered = calls_of(child.recorded_requests(), Method::create_feature2, before);
    if (!answered.empty()) return answered.front();
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);  // the record is a file the child appends to
  }
}

// A warning of the log that begins with `text`.
bool logged_warning(const kel_helper::tracing::ScopedCapture& capture, std::string_view text) {
  return std::ranges::any_of(capture.events(), [&](const auto& event) {
    return event.level == kel_helper::tracing::Level::warn && event.message.starts_with(text);
  });
}

// Ends the child, then waits until the client's connection has closed: gRPC closes it on threads
// of its own, and what they still hold when the test process ends would be reported as leaked.
void end_server_and_its_connection(kel_testing::ChildServer& child, ApiClient& client) {
  child.stop();
  // The channel the upload gave back, lent again.
  const auto lease = testing::inner_of(client).srs.channels()->lease();
  auto state = lease.channel().GetState(false);
  const auto deadline = std::chrono::system_clock::now() + kBound;
  while (state == GRPC_CHANNEL_READY && lease.channel().WaitForStateChange(state, deadline)) {
    state = lease.channel().GetState(false);
  }
  EXPECT_NE(state, GRPC_CHANNEL_READY);
}

// Limits under which the connection's keepalive closes the connection to a frozen server long
// before the stall limit could end the upload.
const auto kKeepaliveFirst = [](CallSettings& s) {
  s.upload_stall_timeout = 10min;
  s.keepalive_time = 200ms;
  s.keepalive_timeout = 500ms;
};
// What the user reads when a keepalive ping of kKeepaliveFirst went unanswered after the whole
// upload was handed to the connection.
constexpr std::string_view kKeepaliveAfterUpload =
    "The server did not answer the connection's keep-alive ping within 0.5 s, and the connection "
    "was closed: whether it stored the upload is not known";

TEST(CreateCallAnswers, AFrozenServerProcessEndsTheUploadAndAHungConnectionIsClosed) {
  struct Case {
    std::string label;
    std::size_t points;
    std::function<void(CallSettings&)> limits;
    std::string text;
    // A cancelled call tells the server so on the open connection, behind the request, and a
    // request cut off by a closed connection is never whole. A request sent whole before the
    // connection closed is another matter: a server that wakes up can read it, finished, and
    // store it before it notices the connection is gone.
    bool server_keeps_nothing;
    // What the log says of the cause; the user's text says nothing of it.
    std::string logged;
    // The other text the user may read, where gRPC reports the same loss in more than one way.
    std::optional<std::string> or_text = std::nullopt;
  };
  const Case cases[] = {
      // Everything is handed to the connection: the call waits for the reply. The server may have
      // the whole request, and one that wakes up could read it before it learns of the cancel: the
      // user is not told that nothing was stored. Whether the question reached the connection or
      // not, it got no answer: the text is the same either way, however late a loaded machine
      // runs the question. The connection's keepalive is a minute and more away.
      {"the stall limit", 3, [](CallSettings& s) { s.upload_stall_timeout = kStallLimit; },
       std::string(kNoProgressAfterUpload), true, "The server gave no sign of life for 2000 ms"},
      // Megabytes beyond the window: the call waits to write. The connection's buffers are
      // full, so gRPC holds the cancelled write until an unanswered ping closes the connection.
      // The connection's own timeout is five stall limits, so that the limit ends the call first
      // even when a loaded machine runs its timer late. The full connection carries no question,
      // and the frozen server never completes the handshake of the question's own: the user is
      // told that the question got no answer, and nothing the client cannot know.
      {"the stall limit while writing", 500'000,
       [](CallSettings& s) {
         s.upload_stall_timeout = kStallLimit;
         s.keepalive_timeout = 5 * kStallLimit;
       },
       "No progress for 2 s, and the question whether the server is still reading got no answer "
       "within 0.9 s: the upload was cancelled, and nothing of it was stored",
       true, "The server gave no sign of life for 2000 ms"},
      // Without the stall limit, the unanswered ping closes the connection, and the user is told
      // so: the request was cut off, and a stream that never ended is never stored. A write held
      // up by flow control may learn of the closed connection first, and gRPC then ends the call
      // with the words of that write's failure, which do not name the ping: the user reads that
      // the connection was lost, and no more.
      {"keepalive while writing", 500'000, kKeepaliveFirst,
       "The server did not answer the connection's keep-alive ping within 0.5 s, and the "
       "connection was closed: nothing of the upload was stored",
       true, "The connection was lost during the upload: status: Unavailable",
       "The server stopped answering during the upload: the connection was lost, and nothing of "
       "the upload was stored"},
      // Once it was handed to the connection whole, a server that wakes up may still store it.
      {"keepalive", 3, kKeepaliveFirst, std::string(kKeepaliveAfterUpload), false,
       "The connection was lost during the upload: status: Unavailable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto child = kel_testing::ChildServer::start(KEL_API_DEMO_SCENARIO);
    ASSERT_TRUE(child) << child.error().message;
    auto settings = testing::test_settings();
    c.limits(settings);
    auto session = import_session(connect("localhost", child->port(), "demo", "demo",
                                          child->ca_pem_path().string(), settings),
                                  c.points);
    ASSERT_TRUE(session) << session.error().text();
    auto& [client, import] = *session;
    const std::size_t before = child->recorded_requests().size();

    kel_helper::tracing::ScopedCapture capture;
    child->pause();
    const auto [feature, took] = import.run(client);
    child->resume();
    EXPECT_TRUE(logged_warning(capture, c.logged)) << c.logged;
    const std::string text = text_of(feature);
    EXPECT_TRUE(text == c.text || text == c.or_text) << text;
    EXPECT_LT(took, kBound);
    const auto answered = answered_create_call(*child, before);
    ASSERT_TRUE(answered);
    if (c.server_keeps_nothing) {
      EXPECT_NE(answered->status_code, 0) << "the server must not have stored the feature";
    }
    end_server_and_its_connection(*child, client);
  }
}

TEST(CreateCallAnswers, AConnectionLostOnceTheWholeUploadWasHandedOverLeavesItsStoringUnknown) {
  // gRPC ends a call whose connection closed under it with UNAVAILABLE and words of its own, the
  // system's words for a reset connection among them: a status in those words is all the client
  // sees of a lost connection, whoever sent it. Sent once the server read the whole upload, it
  // comes after the client handed all of it to the connection.
  const std::string lost_connections[] = {"Socket closed", std::strerror(ECONNRESET)};
  auto server = testing::start_server(testing::demo_scenario());
  auto session = import_session(testing::connect_demo(server), 3);
  ASSERT_TRUE(session) << session.error().text();
  auto& [client, import] = *session;
  for (const std::string& lost : lost_connections) {
    SCOPED_TRACE(lost);
    Fault fault;
    fault.method = Method::create_feature2;
    fault.times = 1;
    fault.end_stream_after = 1'000'000;
    fault.status = kel_testing::StatusFault{14, lost};
    ASSERT_TRUE(server.add_fault(fault));

    const kel_helper::tracing::ScopedCapture capture;
    const auto feature = import.run(client).first;
    EXPECT_EQ(text_of(feature),
              "The server stopped answering after the whole upload was handed to the connection: "
              "whether it stored the upload is not known");
    EXPECT_TRUE(logged_warning(capture, "The connection was lost during the upload: "));
    EXPECT_TRUE(server.uploads().empty());
  }
}

TEST(CreateCallAnswers, AfterTheConnectionToAFrozenServerClosedTheNextUploadSaysItWasNotThere) {
  // An upload of many files goes on after one of them lost its connection: the server may be back.
  // While it is still frozen, the next file finds no connection, and the user reads that, not the
  // status gRPC's readiness gives.
  auto child = kel_testing::ChildServer::start(KEL_API_DEMO_SCENARIO);
  ASSERT_TRUE(child) << child.error().message;
  auto settings = testing::test_settings();
  kKeepaliveFirst(settings);
  auto session = import_session(
      connect("localhost", child->port(), "demo", "demo", child->ca_pem_path().string(), settings),
      3);
  ASSERT_TRUE(session) << session.error().text();
  auto& [client, import] = *session;

  child->pause();
  const auto [lost, lost_took] = import.run(client);
  const auto [next, next_took] = import.run(client);
  child->resume();
  EXPECT_EQ(text_of(lost), kKeepaliveAfterUpload);
  EXPECT_EQ(text_of(next),
            "The connection to the server was not available again: nothing of the upload was sent");
  EXPECT_LT(next_took, kBound);
  // Once the server is back, so is the connection.
  const auto [stored, stored_took] = import.run(client);
  EXPECT_TRUE(stored) << text_of(stored);
  end_server_and_its_connection(*child, client);
}

// Connects as demo/demo to `port` of this host, trusting the authority in `ca_pem_path`.
Result<ImportSession> session_through(std::uint16_t port, const std::filesystem::path& ca_pem_path,
                                      const CallSettings& settings) {
  return import_session(connect("localhost", port, "demo", "demo", ca_pem_path.string(), settings),
                        3);
}

TEST(CreateCallAnswers, AnUploadThatAsksNothingOpensNoConnectionForTheQuestion) {
  auto server = testing::start_server(testing::demo_scenario());
  auto proxy =
      kel_testing::LoopbackProxy::start(server.port(), kel_testing::SecondConnection::passes);
  ASSERT_TRUE(proxy) << proxy.error();
  auto session = session_through((*proxy)->port(), server.ca_pem_path(), testing::test_settings());
  ASSERT_TRUE(session) << session.error().text();
  auto& [client, import] = *session;
  const auto [feature, took] = import.run(client);
  ASSERT_TRUE(feature) << text_of(feature);
  // Connecting, the commit and the upload shared one connection.
  EXPECT_EQ((*proxy)->second_connections(), 0u);
}

// A reply just below the receive limit, which any call must be able to take whole.
constexpr std::size_t kNearLimitReply = (std::size_t{39} << 20) / 10;
// The stall limit where the question's answer shares its connection with megabytes of replies:
// on a machine loaded several times over, the answer's first bytes can take longer than the
// question has of the shorter limit.
constexpr auto kLargeReplyStallLimit = 4s;

// Imports five times through a path of one connection at a time, where the liveness question
// also goes on the upload's own connection, to a server that reads nothing of each upload until
// it has answered a question, and answers every question with a version reply of
// `question_reply_size` bytes. It then takes the upload and answers it with a reply near the
// receive limit while the question's reply is still arriving: were the question's reply taken into
// the connection's memory quota beside the upload's, gRPC would cancel whichever of the two calls
// it picked.
void expect_stored_beside_question_replies_of(std::size_t question_reply_size) {
  auto server = testing::start_server(testing::demo_scenario());
  auto proxy =
      kel_testing::LoopbackProxy::start(server.port(), kel_testing::SecondConnection::waits);
  ASSERT_TRUE(proxy) << proxy.error();
  auto settings = testing::test_settings();
  settings.upload_stall_timeout = kLargeReplyStallLimit;
  auto session = session_through((*proxy)->port(), server.ca_pem_path(), settings);
  ASSERT_TRUE(session) << session.error().text();
  auto& [client, import] = *session;
  Fault large;
  large.method = Method::get_version;
  large.reply_size = question_reply_size;
  ASSERT_TRUE(server.add_fault(large));
  for (std::size_t run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    Fault held;
    held.method = Method::create_feature2;
    held.times = 1;
    held.hold_until_answered = Method::get_version;
    held.reply_size = kNearLimitReply;
    ASSERT_TRUE(server.add_fault(held));
    const std::size_t before = server.recorded_requests().size();

    const auto [feature, took] = import.run(client);
    ASSERT_TRUE(feature) << text_of(feature);
    EXPECT_EQ(server.uploads().size(), run + 1);
    EXPECT_FALSE(calls_of(server.recorded_requests(), Method::get_version, before).empty());
  }
  // The question's own connection was held back on the path.
  EXPECT_GT((*proxy)->wait_for_second_connections(1, kBound), 0u);
}

TEST(CreateCallAnswers, AVersionReplyNearTheReceiveLimitToTheQuestionLeavesTheUploadAlone) {
  expect_stored_beside_question_replies_of(kNearLimitReply);
}

TEST(CreateCallAnswers, AHugeVersionReplyToTheQuestionLeavesTheUploadAlone) {
  expect_stored_beside_question_replies_of(std::size_t{100} << 20);
}

TEST(CreateCallAnswers,
     ThroughAPathOfOneConnectionAtATimeALiveServerIsWaitedForAndAFrozenOneIsNot) {
  const std::pair<std::string, kel_testing::SecondConnection> paths[] = {
      {"a second connection waits for the first to end", kel_testing::SecondConnection::waits},
      {"a second connection is refused", kel_testing::SecondConnection::refused},
      {"a second connection is delayed by 5 s", kel_testing::SecondConnection::delayed},
  };
  auto settings = testing::test_settings();
  settings.upload_stall_timeout = kStallLimit;
  for (const auto& [label, second] : paths) {
    SCOPED_TRACE(label);
    {
      SCOPED_TRACE("a server that reads slowly");
      auto server = testing::start_server(testing::demo_scenario());
      auto proxy = kel_testing::LoopbackProxy::start(server.port(), second);
      ASSERT_TRUE(proxy) << proxy.error();
      auto session = session_through((*proxy)->port(), server.ca_pem_path(), settings);
      ASSERT_TRUE(session) << session.error().text();
      auto& [client, import] = *session;
      Fault fault;
      fault.method = Method::create_feature2;
      kReadSlowly(fault);
      ASSERT_TRUE(server.add_fault(fault));

      const auto [feature, took] = import.run(client);
      ASSERT_TRUE(feature) << text_of(feature);
      EXPECT_EQ(server.uploads().size(), 1u);
      EXPECT_GE(took, 2 * kStallLimit);
      // The liveness question's own connection was held back on the path.
      EXPECT_GT((*proxy)->wait_for_second_connections(1, kBound), 0u);
    }
    {
      SCOPED_TRACE("a frozen server");
      auto child = kel_testing::ChildServer::start(KEL_API_DEMO_SCENARIO);
      ASSERT_TRUE(child) << child.error().message;
      auto proxy = kel_testing::LoopbackProxy::start(child->port(), second);
      ASSERT_TRUE(proxy) << proxy.error();
      auto session = session_through((*proxy)->port(), child->ca_pem_path(), settings);
      ASSERT_TRUE(session) << session.error().text();
      auto& [client, import] = *session;
      const std::size_t before = child->recorded_requests().size();

      const kel_helper::tracing::ScopedCapture capture;
      child->pause();
      const auto [feature, took] = import.run(client);
      // The cancelled call's end reaches the server behind its request, as on a direct
      // connection, before the server wakes.
      EXPECT_TRUE((*proxy)->wait_until_passed_on(kBound));
      child->resume();
      EXPECT_TRUE(logged_warning(capture, "The server gave no sign of life for 2000 ms"));
      EXPECT_EQ(text_of(feature), kNoProgressAfterUpload);
      EXPECT_GE(took, kStallLimit);
      EXPECT_LT(took, kBound);
      const auto answered = answered_create_call(*child, before);
      ASSERT_TRUE(answered);
      EXPECT_NE(answered->status_code, 0) << "the server must not have stored the feature";
      end_server_and_its_connection(*child, client);
    }
  }
}

TEST(CreateCallAnswers, AnUploadToADrainingServerEndsAtTheLimitSayingTheServerWasShuttingDown) {
  // As in a rolling restart: the server sends GOAWAY, takes no new connection or call, and goes on
  // with the upload in flight; no question can be asked, so the upload is judged by its progress,
  // and the text says what is known.
  auto server = testing::start_server(testing::demo_scenario());
  auto settings = testing::test_settings();
  settings.upload_stall_timeout = kQuestionStallLimit;
  auto session = import_session(testing::connect_demo(server, settings), 3);
  ASSERT_TRUE(session) << session.error().text();
  auto& [client, import] = *session;
  Fault held;
  held.method = Method::create_feature2;
  held.delay = 1min;
  ASSERT_TRUE(server.add_fault(held));

  auto upload = upload_under_way(import, client, server);
  server.drain(kBound);
  const auto [feature, took] = upload.get();
  EXPECT_EQ(text_of(feature),
            "No progress for 1 s, and the server could not be asked whether it is still reading "
            "(the server was shutting down): whether it stored the upload is not known");
  EXPECT_LT(took, kBound);
  EXPECT_TRUE(server.uploads().empty());
}

// How many connection attempts gRPC's reconnect backoff allows within `span`: the first at once,
// each later one no sooner than 0.8 of a backoff that starts at a second and grows 1.6 times.
std::size_t attempts_backoff_allows(std::chrono::steady_clock::duration span) {
  std::size_t attempts = 1;
  std::chrono::duration<double> elapsed{0};
  std::chrono::duration<double> backoff{1.0};
  while (elapsed + 0.8 * backoff <= span) {
    elapsed += 0.8 * backoff;
    backoff *= 1.6;
    ++attempts;
  }
  return attempts;
}

TEST(CreateCallAnswers, ThroughAPathThatRefusesSecondConnectionsTheQuestionsConnectionBacksOff) {
  // The question's own connection is refused each time; it is tried again as gRPC's backoff
  // allows (a second, then 1.6 times longer each time), not at every question.
  auto server = testing::start_server(testing::demo_scenario());
  auto proxy =
      kel_testing::LoopbackProxy::start(server.port(), kel_testing::SecondConnection::refused);
  ASSERT_TRUE(proxy) << proxy.error();
  auto settings = testing::test_settings();
  settings.upload_stall_timeout = kQuestionStallLimit;
  auto session = session_through((*proxy)->port(), server.ca_pem_path(), settings);
  ASSERT_TRUE(session) << session.error().text();
  auto& [client, import] = *session;
  Fault held;
  held.method = Method::create_feature2;
  held.delay = 4 * kQuestionStallLimit;
  ASSERT_TRUE(server.add_fault(held));
  const std::size_t before = server.recorded_requests().size();

  const auto [feature, took] = import.run(client);
  ASSERT_TRUE(feature) << text_of(feature);
  // A question every half limit, answered on the upload's connection: more than the attempts
  // the backoff allows, so that a fresh attempt at each question would show.
  const auto questions = calls_of(server.recorded_requests(), Method::get_version, before);
  const std::size_t allowed = attempts_backoff_allows(took);
  EXPECT_GT(questions.size(), allowed);
  EXPECT_LE((*proxy)->second_connections(), allowed);
}

}  // namespace
}  // namespace kel3_api
