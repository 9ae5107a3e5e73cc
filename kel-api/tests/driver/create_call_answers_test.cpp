// The create call of an import against every answer a server can give, over TLS: replies that do
// not decode, a reply without a message, a server that delays its answer, and a server process
// that is frozen mid-upload. Each ends the import with its own text within a bounded time, and
// this process lives on.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <kel_testing/child_server.hpp>
#include <kel_testing/temporary_directory.hpp>
#include <thread>

#include "../server_fixture.hpp"
#include "kel_api/driver/file_import.hpp"
#include "kel_api/typed_operations.hpp"
#include "line_shapefile.hpp"

namespace kel3_api {
namespace {

using namespace std::chrono_literals;
using kel_testing::Fault;
using kel_testing::Method;

constexpr auto kBound = 30s;
constexpr std::string_view kStalled = "The server stopped answering during the upload";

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

std::string text_of(const Result<FeatureRecord>& result) {
  return result ? std::string("<created>") : result.error().text();
}

TEST(CreateCallAnswers, RepliesThatDoNotDecodeOrCarryNoMessageEndTheImportWithTheirText) {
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
  };
  auto server = testing::start_server(testing::demo_scenario());
  auto client = testing::connect_demo(server);
  ASSERT_TRUE(client) << client.error().text();
  const auto commit = commits_api::create_commit(*client, "answers");
  ASSERT_TRUE(commit) << commit.error().text();
  LineImport import(3, commit->id);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Fault fault;
    fault.method = Method::create_feature2;
    fault.times = 1;
    c.shape(fault);
    ASSERT_TRUE(server.add_fault(fault));
    const auto [feature, took] = import.run(*client);
    ASSERT_FALSE(feature);
    EXPECT_TRUE(text_of(feature).starts_with(c.text)) << text_of(feature);
    EXPECT_LT(took, kBound);
  }
  const auto [feature, took] = import.run(*client);
  EXPECT_TRUE(feature) << "the next import goes through: " << text_of(feature);
}

TEST(CreateCallAnswers, AServerThatDelaysItsAnswerEndsTheUploadAfterTheStallLimit) {
  struct Case {
    std::string label;
    std::size_t points;
  };
  const Case cases[] = {
      // Everything fits the connection's window: the call waits for the reply.
      {"waiting for the reply", 3},
      // Megabytes the server does not read: the call waits to write.
      {"waiting to write", 500'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto server = testing::start_server(testing::demo_scenario());
    auto settings = testing::test_settings();
    settings.upload_stall_timeout = 500ms;
    auto client = testing::connect_demo(server, settings);
    ASSERT_TRUE(client) << client.error().text();
    const auto commit = commits_api::create_commit(*client, "stall");
    ASSERT_TRUE(commit) << commit.error().text();
    LineImport import(c.points, commit->id);
    Fault fault;
    fault.method = Method::create_feature2;
    fault.delay = 10min;
    ASSERT_TRUE(server.add_fault(fault));

    const auto [feature, took] = import.run(*client);
    EXPECT_EQ(text_of(feature), kStalled);
    EXPECT_LT(took, kBound);
    // The call was cancelled, not finished: the server keeps nothing.
    const auto answered = server.wait_for_answered_requests(3, kBound);
    ASSERT_EQ(answered.size(), 3u);
    EXPECT_EQ(answered.back().method, Method::create_feature2);
    EXPECT_TRUE(answered.back().cancelled);
    EXPECT_TRUE(server.uploads().empty());
  }
}

// The calls the child has answered once it has answered one more than `before`.
std::vector<kel_testing::RecordedRequest> answered_after(const kel_testing::ChildServer& child,
                                                         std::size_t before) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  auto answered = child.recorded_requests();
  while (answered.size() <= before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);  // the record is a file the child appends to
    answered = child.recorded_requests();
  }
  return answered;
}

TEST(CreateCallAnswers, AFrozenServerProcessEndsTheUploadAndAHungConnectionIsClosed) {
  struct Case {
    std::string label;
    std::function<void(CallSettings&)> limits;
    std::string text;
    // A cancelled call tells the server so on the open connection, behind the request. A closed
    // connection tells it nothing: a server that wakes up can read the whole request, finished,
    // and store it before it notices the connection is gone.
    bool server_learns_of_the_end;
  };
  const Case cases[] = {
      {"the stall limit", [](CallSettings& s) { s.upload_stall_timeout = 500ms; },
       std::string(kStalled), true},
      // Without the stall limit, the unanswered ping closes the connection.
      {"keepalive",
       [](CallSettings& s) {
         s.upload_stall_timeout = 10min;
         s.keepalive_time = 200ms;
         s.keepalive_timeout = 500ms;
       },
       "status: Unavailable", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto child = kel_testing::ChildServer::start(KEL_API_DEMO_SCENARIO);
    ASSERT_TRUE(child) << child.error().message;
    auto settings = testing::test_settings();
    c.limits(settings);
    auto client = connect("localhost", child->port(), "demo", "demo", child->ca_pem_path().string(),
                          settings);
    ASSERT_TRUE(client) << client.error().text();
    const auto commit = commits_api::create_commit(*client, "frozen");
    ASSERT_TRUE(commit) << commit.error().text();
    LineImport import(3, commit->id);
    const std::size_t before = child->recorded_requests().size();

    child->pause();
    const auto [feature, took] = import.run(*client);
    child->resume();
    EXPECT_TRUE(text_of(feature).starts_with(c.text)) << text_of(feature);
    EXPECT_LT(took, kBound);
    const auto answered = answered_after(*child, before);
    ASSERT_EQ(answered.size(), before + 1);
    EXPECT_EQ(answered.back().method, Method::create_feature2);
    if (c.server_learns_of_the_end) {
      EXPECT_NE(answered.back().status_code, 0) << "the server must not have stored the feature";
    }
  }
}

}  // namespace
}  // namespace kel3_api
