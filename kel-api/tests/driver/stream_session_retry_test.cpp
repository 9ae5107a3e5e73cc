// The upload stream of an import refused for a stale session, against the Kel test server over
// TLS: resent once with user name and password when the kept messages cover what was sent; not
// resent when the stream outgrew what is kept, nor when the refusal came after the response
// headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <kel_helper/tracing.hpp>
#include <kel_testing/temporary_directory.hpp>
#include <string>
#include <vector>

#include "../server_fixture.hpp"
#include "kel_api/driver/file_import.hpp"
#include "kel_api/feature_api.hpp"
#include "kel_api/network_api.hpp"
#include "line_shapefile.hpp"

namespace kel3_api {
namespace {

using kel_testing::Fault;
using kel_testing::Method;
using kel_testing::RecordedRequest;

// Well under the 1,000,000 bytes kept for a resend, yet several point batches.
constexpr std::size_t kKeptLinePoints = 20'000;
// Its first 40 messages carry at least 20 full point batches, well over 1,000,000 bytes.
constexpr std::size_t kOversizedLinePoints = 200'000;
constexpr std::size_t kMessagesBeforeLateRefusal = 40;

Fault invalid_session_refusal() {
  Fault fault;
  fault.method = Method::create_feature2;
  fault.times = 1;
  fault.invalid_session = true;
  return fault;
}

// The server reads `messages` upload messages before it refuses the stream.
Fault late_invalid_session_refusal(std::size_t messages) {
  Fault fault;
  fault.method = Method::create_feature2;
  fault.times = 1;
  fault.status = kel_testing::StatusFault{16, "Invalid session"};
  fault.end_stream_after = messages;
  return fault;
}

// A server, a connection as demo/demo that already holds a session id (the connection check
// hands one out), and a line shapefile of the given length.
class StreamSessionRetry {
 public:
  explicit StreamSessionRetry(std::size_t points) : line_(testing::zigzag_line(points)) {
    testing::write_lines(folder_.path() / "line.shp", {{line_, {}}});
    auto client = testing::connect_demo(server_);
    if (!client) throw std::runtime_error(client.error().text());
    client_ = std::move(*client);
  }

  Result<FeatureRecord> import() {
    FileImportRequest request;
    request.srs = srs_choice::Epsg{"25832"};
    request.feature_class_id = 20;
    request.folder = folder_.path().string();
    request.file_name = "line.shp";
    request.name = "long line";
    request.input_format = InputFormat::SHP;
    request.import_options.geometry_type = 5;
    return kelr_create_feature(client_, request);
  }

  // The scheme each later call is authorized with, for `calls` version requests.
  std::vector<std::string> schemes_of_next_calls(std::size_t calls) {
    const std::size_t before = requests(Method::get_version).size();
    for (std::size_t i = 0; i < calls; ++i) {
      const auto version = network_api::get_version(testing::inner_of(client_).network);
      EXPECT_TRUE(version.has_value()) << version.error().text();
    }
    std::vector<std::string> schemes;
    const auto made = requests(Method::get_version);
    for (std::size_t i = before; i < made.size(); ++i) {
      schemes.push_back(made[i].authorization_scheme);
    }
    return schemes;
  }

  std::vector<RecordedRequest> requests(Method method) const {
    std::vector<RecordedRequest> found;
    std::ranges::copy_if(server_.recorded_requests(), std::back_inserter(found),
                         [method](const RecordedRequest& r) { return r.method == method; });
    return found;
  }

  kel_testing::TestServer server_ = testing::start_server(testing::demo_scenario());
  kel_testing::TemporaryDirectory folder_ = *kel_testing::TemporaryDirectory::create("retry");
  std::vector<std::pair<double, double>> line_;
  ApiClient client_;
};

TEST(StreamSessionRetry, AStreamRefusedForItsSessionIsResentWithUserAndPasswordAndStoredOnce) {
  struct Case {
    std::string label;
    std::function<void(kel_testing::TestServer&)> refuse;
  };
  const Case cases[] = {
      {"refused at once",
       [](auto& server) { ASSERT_TRUE(server.add_fault(invalid_session_refusal())); }},
      // The resend replays what the first attempt took, then drains what the reader sends on.
      {"refused after three messages",
       [](auto& server) { ASSERT_TRUE(server.add_fault(late_invalid_session_refusal(3))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StreamSessionRetry upload(kKeptLinePoints);
    c.refuse(upload.server_);
    kel_helper::tracing::ScopedCapture capture;

    const auto feature = upload.import();
    ASSERT_TRUE(feature.has_value()) << feature.error().text();

    const auto streams = upload.requests(Method::create_feature2);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].authorization_scheme, "Session");
    EXPECT_EQ(streams[0].status_code, 16);
    EXPECT_EQ(streams[0].status_message, "Invalid session");
    EXPECT_EQ(streams[1].authorization_scheme, "Basic");
    EXPECT_EQ(streams[1].status_code, 0);

    const auto uploads = upload.server_.uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads.front().id, feature->id);
    EXPECT_TRUE(uploads.front().collection.footer_received);
    ASSERT_EQ(uploads.front().parts.size(), 1u);
    const auto& points = uploads.front().parts.front().points;
    ASSERT_EQ(points.size(), upload.line_.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
      ASSERT_EQ(points[i].x, upload.line_[i].first) << i;
      ASSERT_EQ(points[i].y, upload.line_[i].second) << i;
    }
    EXPECT_EQ(std::ranges::count_if(capture.events(),
                                    [](const auto& event) {
                                      return event.message ==
                                             "Retry request due do invalid session";
                                    }),
              1);

    // The resend's reply is not read: the next call authorizes with user name and password
    // and brings the session id that the call after it uses.
    EXPECT_EQ(upload.schemes_of_next_calls(2), (std::vector<std::string>{"Basic", "Session"}));
  }
}

TEST(StreamSessionRetry, AStreamBeyondTheKeptBytesIsNotResentAndTheCallerLearnsWhy) {
  StreamSessionRetry upload(kOversizedLinePoints);
  ASSERT_TRUE(upload.server_.add_fault(late_invalid_session_refusal(kMessagesBeforeLateRefusal)));
  kel_helper::tracing::ScopedCapture capture;

  const auto feature = upload.import();
  ASSERT_FALSE(feature.has_value());
  EXPECT_TRUE(feature.error().text().starts_with(
      "status: ResourceExhausted, message: \"Buffer contains to main items\""))
      << feature.error().text();

  const auto streams = upload.requests(Method::create_feature2);
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].authorization_scheme, "Session");
  EXPECT_EQ(streams[0].stream_messages, kMessagesBeforeLateRefusal);
  EXPECT_TRUE(upload.server_.uploads().empty());
  EXPECT_TRUE(std::ranges::any_of(capture.events(), [](const auto& event) {
    return event.message == "Cannot replay buffered body, maximum buffer length reached" &&
           event.target == "kel3_api::retry_helper";
  }));

  // The refusal forgot the session: the next call goes with user name and password.
  EXPECT_EQ(upload.schemes_of_next_calls(1), (std::vector<std::string>{"Basic"}));
}

TEST(StreamSessionRetry, ARefusalAfterTheResponseHeadersIsNotResent) {
  StreamSessionRetry upload(kKeptLinePoints);
  auto refusal = late_invalid_session_refusal(3);
  refusal.headers_first = true;
  ASSERT_TRUE(upload.server_.add_fault(refusal));
  kel_helper::tracing::ScopedCapture capture;

  const auto feature = upload.import();
  ASSERT_FALSE(feature.has_value());
  EXPECT_TRUE(
      feature.error().text().starts_with("status: Unauthenticated, message: \"Invalid session\""))
      << feature.error().text();
  EXPECT_EQ(upload.requests(Method::create_feature2).size(), 1u);
  EXPECT_TRUE(upload.server_.uploads().empty());
  EXPECT_FALSE(std::ranges::any_of(capture.events(), [](const auto& event) {
    return event.message == "Retry request due do invalid session";
  }));
}

}  // namespace
}  // namespace kel3_api
