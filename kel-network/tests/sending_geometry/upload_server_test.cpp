// The upload stream against the Kel test server over TLS: a collection of every part kind is
// stored exactly as sent; a reader that fails leaves nothing stored; a server that ends the
// stream early stops the reader at once with the server's own reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <kel_helper/tracing.hpp>
#include <kel_testing/child_process.hpp>
#include <kel_testing/loopback_proxy.hpp>
#include <string>

#include "kel_network/sending_geometry/collection.hpp"
#include "sequence_support.hpp"

namespace kel_network::sending_geometry {
namespace {

using namespace test_support;
using kel_geometry::AttributeKey;
using kel_geometry::PropertyType;
using testing::ElementsAreArray;

// Far past what an upload of these tests takes on a machine loaded several times over.
constexpr auto kBound = std::chrono::seconds(60);

kel_testing::TestServer start(kel_testing::Scenario scenario = upload_scenario()) {
  auto server = kel_testing::TestServer::start(scenario);
  if (!server) {
    ADD_FAILURE() << server.error().message;
    std::abort();
  }
  return std::move(*server);
}

// The driver's side of one upload: the target lent to the reader and the result channel.
struct Upload {
  explicit Upload(const kel_testing::TestServer& server, std::int64_t commit = 0)
      : Upload(server, commit, kel_helper::make_bounded_channel<CreateCallHandle>(1)) {}

  std::optional<CreateCallResult> result() {
    auto call = results.try_receive();
    if (!call) return std::nullopt;
    return call->wait_for(kBound);
  }

  UploadTarget target;
  kel_helper::BoundedChannelReceiver<CreateCallHandle> results;

 private:
  Upload(const kel_testing::TestServer& server, std::int64_t commit,
         std::pair<kel_helper::BoundedChannelSender<CreateCallHandle>,
                   kel_helper::BoundedChannelReceiver<CreateCallHandle>>
             channel)
      : target{test_options(commit), UploadContext{.feature_property_ids = {200, 201},
                                                   .result_sender = std::move(channel.first),
                                                   .connection = connection_to(server)}},
        results(std::move(channel.second)) {}
};

kel_geometry::GeometryDescription profile_source() {
  kel_geometry::GeometryDescription source;
  source.description_name = "Model";
  source.description_attributes = {{AttributeKey::custom("Author"), std::string("Ada")}};
  return source;
}

std::vector<kel_geometry::GeometryProperty> profile_properties(
    kel_geometry::PropertyAlignment alignment = kel_geometry::PropertyAlignment::PointAligned) {
  return {kel_geometry::new_geometry_property("depth", PropertyType::Float64, alignment),
          kel_geometry::new_geometry_property("facies", PropertyType::Int, alignment)};
}

std::vector<kel_testing::UploadedPoint> as_uploaded(
    const std::vector<kel_geometry::Point>& points) {
  std::vector<kel_testing::UploadedPoint> out;
  for (const auto& p : points) out.push_back({p.x, p.y, p.z});
  return out;
}

TEST(UploadStream, ACollectionOfEveryKindIsStoredExactlyAsSent) {
  auto server = start();
  Upload upload(server, create_commit(server));
  auto collection = open_collection(upload.target, profile_source(), profile_properties());
  ASSERT_TRUE(collection) << collection.error().text();

  // Point set: two batches of points, depths with every tenth missing.
  std::vector<kel_geometry::Point> cloud;
  std::vector<double> depths;
  std::vector<bool> missing;
  ASSERT_TRUE(collection->create_pointset({}));
  for (std::size_t i = 0; i < 4097; ++i) {
    cloud.push_back({double(i), 0.5 * double(i), -double(i % 17)});
    ASSERT_EQ(collection->push_point(cloud.back()), i);
    const bool absent = i % 10 == 3;
    depths.push_back(absent ? 0.0 : 0.25 * double(i));
    missing.push_back(absent);
    ASSERT_TRUE(collection->add_property_value(
        0, kel_geometry::property_value_float64(absent ? std::nullopt
                                                       : std::optional(depths.back()))));
  }
  // Meshes.
  ASSERT_TRUE(
      collection->create_multi_line({{AttributeKey::subfeature_kind(), std::string("Horizon")}}));
  for (double x : {0.0, 1.0, 2.0}) ASSERT_TRUE(collection->push_point({x, 0, -5}));
  ASSERT_TRUE(collection->push_segment(kel_geometry::new_segment(0, 1)));
  ASSERT_TRUE(collection->push_segment(kel_geometry::new_segment(1, 2)));
  ASSERT_TRUE(collection->create_tin({}));
  for (double x : {0.0, 1.0, 0.0, 1.0})
    ASSERT_TRUE(collection->push_point({x, x > 0 ? 0.0 : 1.0, 0}));
  ASSERT_TRUE(collection->push_triangle(kel_geometry::new_triangle(0, 1, 2)));
  ASSERT_TRUE(collection->push_triangle(kel_geometry::new_triangle(1, 3, 2)));
  ASSERT_TRUE(collection->create_tetrahedral({}));
  for (double z : {0.0, 1.0, 2.0, 3.0}) ASSERT_TRUE(collection->push_point({0, 0, z}));
  ASSERT_TRUE(collection->push_tetrahedron(kel_geometry::new_tetrahedron(0, 1, 2, 3)));
  // Voxet with heights across a batch boundary and region flags.
  auto voxet_flags = kel_geometry::new_region_flags({"fault", "salt"}, 2).value();
  ASSERT_TRUE(kel_geometry::push_region_flag_data(voxet_flags, {1, 0, 0, 1, 1, 1}));
  ASSERT_TRUE(collection->create_voxet(
      kel_geometry::new_grid_bound({0, 0, 0}, {9, 9, 9}),
      kel_geometry::new_grid_orientation({2, 0, 0}, {0, 2, 0}, {0, 0, 1}).value(), voxet_flags,
      kel_geometry::ElevationGrid{}, {}));
  for (int i = 0; i < 513; ++i) {
    ASSERT_TRUE(collection->push_elevation(i == 7 ? std::nullopt : std::optional(-1.5 * i)));
  }
  ASSERT_TRUE(collection->add_property_value(1, kel_geometry::property_value_int(std::nullopt)));
  ASSERT_TRUE(collection->add_property_value(1, kel_geometry::property_value_int(42)));
  // Stratigraphic grid with node flags, a split node and split-face cells.
  ASSERT_TRUE(collection->create_sgrid(kel_geometry::new_grid_bound({0, 0, 0}, {2, 2, 2}),
                                       std::nullopt, true,
                                       {kel_geometry::new_split_face_header(true, "fault A", 2)},
                                       kel_geometry::PropertyAlignment::PointAligned, {}));
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(
        collection->push_sgrid_point({double(i & 1), double((i >> 1) & 1), double(i >> 2)}));
    ASSERT_TRUE(
        collection->add_sgrid_node_flags(std::vector<std::uint8_t>{0, 0, 0, std::uint8_t(i)}));
  }
  const kel_geometry::SplitData split{
      {0.5, 0.5, 0.5}, 1, {true, true, false, false, false, false, false, true}};
  ASSERT_TRUE(collection->add_sgrid_split_node({5, split}));
  const auto face = collection->split_face_index(2, true, "fault A");
  ASSERT_EQ(face, 0u);
  ASSERT_EQ(collection->add_sgrid_cell_face(*face, 0, kel_geometry::FaceOrientation::UPlus), true);
  ASSERT_EQ(collection->add_sgrid_cell_face(*face, 1, kel_geometry::FaceOrientation::WMinus), true);

  ASSERT_TRUE(finish_collection(std::move(*collection)));
  const auto result = upload.result();
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value()) << create_call_failure_text(*result).value_or("");
  EXPECT_EQ(create_call_failure_text(*result), std::nullopt);
  EXPECT_EQ((*result)->response.response().feature_description().name(), "Upload test");

  const auto uploads = server.uploads();
  ASSERT_EQ(uploads.size(), 1u);
  const auto& feature = uploads.front();
  ASSERT_EQ(feature.parts.size(), 6u);
  EXPECT_EQ(feature.collection.header.properties_size(), 2);
  for (const auto& part : feature.parts) EXPECT_TRUE(part.footer_received);

  const auto& points = feature.parts[0];
  EXPECT_EQ(points.header.feature_type(), proto::PointSet);
  EXPECT_EQ(points.points, as_uploaded(cloud));
  EXPECT_EQ(points.point_batches, 2u);
  ASSERT_EQ(points.properties.size(), 2u);
  EXPECT_THAT(points.properties[0].values.floats().floats(), ElementsAreArray(depths));
  EXPECT_THAT(points.properties[0].values.floats().missing(), ElementsAreArray(missing));
  EXPECT_EQ(points.properties[0].batches, 2u);
  EXPECT_EQ(points.properties[1].value_count, 0u);

  const auto& line = feature.parts[1];
  EXPECT_EQ(line.header.feature_type(), proto::MultiLine);
  EXPECT_EQ(line.primitives, (std::vector<std::vector<std::uint64_t>>{{0, 1}, {1, 2}}));
  EXPECT_EQ(line.header.feature_attribute_values(0).string_value(), "Horizon");
  EXPECT_EQ(feature.parts[2].primitives,
            (std::vector<std::vector<std::uint64_t>>{{0, 1, 2}, {1, 3, 2}}));
  EXPECT_EQ(feature.parts[3].primitives, (std::vector<std::vector<std::uint64_t>>{{0, 1, 2, 3}}));

  const auto& voxet = feature.parts[4];
  EXPECT_EQ(voxet.header.grid_extras().orientation().du().x(), 2.0);
  ASSERT_EQ(voxet.elevation.floats_size(), 513);
  EXPECT_EQ(voxet.elevation.floats(512), -1.5 * 512);
  EXPECT_TRUE(voxet.elevation.missing(7));
  EXPECT_EQ(voxet.elevation.floats(7), 0.0);
  EXPECT_EQ(voxet.flags.at(proto::RegionFlags), std::string({1, 0, 0, 1, 1, 1}));
  EXPECT_THAT(voxet.properties[1].values.ints().ints(), ElementsAreArray({0, 42}));
  EXPECT_THAT(voxet.properties[1].values.ints().missing(), ElementsAreArray({true, false}));

  const auto& sgrid = feature.parts[5];
  EXPECT_EQ(sgrid.points.size(), 8u);
  EXPECT_EQ(sgrid.flags.at(proto::NodeFlags).size(), 32u);
  EXPECT_EQ(sgrid.flags.at(proto::NodeFlags)[31], 7);
  ASSERT_EQ(sgrid.split_nodes.size(), 1u);
  EXPECT_EQ(sgrid.split_nodes[0].vertex_index(), 5u);
  EXPECT_THAT(sgrid.split_nodes[0].shifted_cells(), ElementsAreArray(split.shifted_cells));
  ASSERT_EQ(sgrid.cell_faces.at(0).size(), 2u);
  EXPECT_EQ(sgrid.cell_faces.at(0)[1].face_orientation(), proto::WMinus);
}

// Each upload builds its batches into the messages the one before has written, whatever they
// held; the server must still store every upload exactly as sent.
TEST(UploadStream, UploadsBuiltIntoWrittenMessagesAreStoredExactlyAsSent) {
  auto server = start();
  const std::size_t sizes[] = {3 * kBatchSize + 5, kBatchSize + 100, 2 * kBatchSize};
  std::vector<std::vector<kel_geometry::Point>> sent;
  for (std::size_t upload_number = 0; upload_number < std::size(sizes); ++upload_number) {
    Upload upload(server, create_commit(server));
    auto collection = open_collection(upload.target, profile_source(), {});
    ASSERT_TRUE(collection) << collection.error().text();
    ASSERT_TRUE(collection->create_multi_line({}));
    auto& points = sent.emplace_back();
    for (std::size_t i = 0; i < sizes[upload_number]; ++i) {
      const double d = double(i);
      // Every third upload point has a coordinate at +0.0, which the wire leaves out.
      points.push_back({d * double(upload_number + 1), i % 3 == upload_number ? 0.0 : -d, 0.5});
      ASSERT_EQ(collection->push_point(points.back()), i);
      if (i > 0) {
        ASSERT_TRUE(collection->push_segment(kel_geometry::new_segment(i - 1, i)));
      }
    }
    ASSERT_TRUE(finish_collection(std::move(*collection)));
    const auto result = upload.result();
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value()) << create_call_failure_text(*result).value_or("");
    // The written batches wait for the next upload.
    EXPECT_GT(shared_message_recycler()->waiting(), 0u);
  }
  const auto uploads = server.uploads();
  ASSERT_EQ(uploads.size(), std::size(sizes));
  for (std::size_t upload_number = 0; upload_number < std::size(sizes); ++upload_number) {
    SCOPED_TRACE(upload_number);
    const auto& line = uploads[upload_number].parts.at(0);
    EXPECT_EQ(line.points, as_uploaded(sent[upload_number]));
    ASSERT_EQ(line.primitives.size(), sizes[upload_number] - 1);
    EXPECT_EQ(line.primitives.back(),
              (std::vector<std::uint64_t>{sizes[upload_number] - 2, sizes[upload_number] - 1}));
  }
}

TEST(UploadStream, AReaderThatFailsMidStreamLeavesNothingStored) {
  auto server = start();
  Upload upload(server, create_commit(server));
  {
    auto collection = open_collection(upload.target, profile_source(), profile_properties());
    ASSERT_TRUE(collection);
    ASSERT_TRUE(collection->create_pointset({}));
    for (int i = 0; i < 3 * 4096; ++i) ASSERT_TRUE(collection->push_point({double(i), 0, 0}));
    ASSERT_TRUE(collection->create_multi_line({}));
    // The reader fails here and drops its collection unfinished.
  }
  const auto result = upload.result();
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().status.error_code(), grpc::StatusCode::CANCELLED);
  EXPECT_TRUE(server.uploads().empty());
}

TEST(UploadStream, AServerThatEndsTheStreamEarlyStopsTheReaderWithItsReason) {
  struct Case {
    const char* name;
    std::optional<kel_testing::StatusFault> status;
    std::optional<kel_testing::ErrorEnvelope> error;
    const char* reason;
  };
  const Case cases[] = {
      {"status", kel_testing::StatusFault{9, "Disk quota exceeded"}, std::nullopt,
       "Disk quota exceeded"},
      {"error envelope", std::nullopt,
       kel_testing::ErrorEnvelope{"AccessDenied", "Wrong project", ""}, "Wrong project"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scenario = upload_scenario();
    kel_testing::Fault fault;
    fault.method = kel_testing::Method::create_feature2;
    fault.end_stream_after = 3;
    fault.status = c.status;
    fault.error = c.error;
    scenario.faults = {fault};
    auto server = start(scenario);
    Upload upload(server, create_commit(server));
    auto collection = open_collection(upload.target, profile_source(), profile_properties());
    ASSERT_TRUE(collection);
    ASSERT_TRUE(collection->create_pointset({}));
    // More batches than the channel holds: the reader must be stopped, never left waiting.
    std::optional<std::string> stopped;
    for (int i = 0; i < 4096 * 1000 && !stopped; ++i) {
      if (auto pushed = collection->push_point({double(i), 0, 0}); !pushed) {
        stopped = pushed.error().text();
      }
    }
    ASSERT_TRUE(stopped);
    EXPECT_THAT(*stopped, testing::HasSubstr(c.reason));
    EXPECT_THAT(*stopped, testing::Not(testing::HasSubstr("Failed to send")));
    collection = std::unexpected(ErrorReport::message("reader failed"));
    const auto result = upload.result();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(create_call_failure_text(*result), *stopped);
    EXPECT_TRUE(server.uploads().empty());
  }
}

TEST(UploadStream, AServerThatCannotBeReachedFailsTheCallAndEverySendAtOnce) {
  auto server = start();
  Upload upload(server);
  upload.target.context.connection.channels = ChannelPool::create(
      [] { return grpc::CreateChannel("localhost:1", grpc::InsecureChannelCredentials()); });
  // Far beyond the bound below: the refused connection must end the wait, not the time limit.
  upload.target.context.connection.ready_timeout = std::chrono::minutes(10);
  kel_helper::tracing::ScopedCapture capture;
  // The refused connection can end the call before or after the header is queued: the header
  // or, at the latest, the first part's send fails with the call's text.
  auto collection = open_collection(upload.target, profile_source(), {});
  const auto result = upload.result();
  ASSERT_TRUE(result.has_value()) << "the call still waits";
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().status.error_code(), grpc::StatusCode::UNKNOWN);
  EXPECT_EQ(result->error().status.error_message(), "Service was not ready: transport error");
  if (collection) {
    auto part = collection->create_pointset({});
    ASSERT_FALSE(part);
    EXPECT_THAT(part.error().text(), testing::HasSubstr("Service was not ready: transport error"));
  } else {
    EXPECT_THAT(collection.error().text(),
                testing::HasSubstr("Service was not ready: transport error"));
  }
  const auto events = capture.events();
  EXPECT_TRUE(std::ranges::any_of(events, [](const kel_helper::tracing::Event& event) {
    return event.level == kel_helper::tracing::Level::warn &&
           event.message.find("Connection refused") != std::string::npos;
  }));
}

TEST(UploadStream, AServerThatAnswersEveryQuestionButReadsNothingIsGivenUpAtTheUnreadLimit) {
  struct Case {
    const char* name;
    int points;
    const char* text;
    // The log says what the client saw of its own transport: whether the server read any of the
    // upload is not known to it.
    const char* logged;
  };
  const Case cases[] = {
      // Far beyond what the connection holds: the call waits to write.
      {"while the upload is sent", 4096 * 200,
       "The server answers, but the connection has taken no more of the upload for 10 s: the "
       "upload was cancelled, and nothing of it was stored",
       "The server answered the questions but the transport accepted no more of the upload for "
       "10000 ms"},
      // All of it in the connection's buffers: the call waits for the reply.
      {"once the upload was sent whole", 3,
       "The server answers but has not replied to the upload for 10 s after it was handed to the "
       "connection whole: whether it stored the upload is not known",
       "The server answered the questions but no reply came for 10000 ms after the whole upload "
       "was handed to the transport"},
  };
  // The first question, asked at half the stall limit, has most of the other half (3.6 s) for a
  // connection of its own and its answer: far more than a handshake and an answer take on a
  // machine loaded several times over. Once it was answered, the stall limit cannot pass before
  // one and a half limits, so the unread limit, shorter than that, is what ends the call.
  constexpr auto stall_limit = std::chrono::seconds(8);
  constexpr auto unread_limit = std::chrono::seconds(10);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scenario = upload_scenario();
    // Reads nothing for far longer than the unread limit, while it answers every question.
    kel_testing::Fault never_reads;
    never_reads.method = kel_testing::Method::create_feature2;
    never_reads.delay = kBound / 2;
    scenario.faults = {never_reads};
    auto server = start(scenario);
    Upload upload(server, create_commit(server));
    upload.target.context.connection.stall_timeout = stall_limit;
    upload.target.context.connection.unread_timeout = unread_limit;
    const kel_helper::tracing::ScopedCapture capture;
    auto collection = open_collection(upload.target, profile_source(), {});
    ASSERT_TRUE(collection);
    ASSERT_TRUE(collection->create_pointset({}));
    std::optional<std::string> stopped;
    for (int i = 0; i < c.points && !stopped; ++i) {
      if (auto pushed = collection->push_point({double(i), 0, 0}); !pushed) {
        stopped = pushed.error().text();
      }
    }
    if (stopped) {
      EXPECT_EQ(*stopped, c.text);
      collection = std::unexpected(ErrorReport::message("reader failed"));
    } else {
      ASSERT_TRUE(finish_collection(std::move(*collection)));
    }
    const auto result = upload.result();
    ASSERT_TRUE(result.has_value()) << "the call still waits";
    EXPECT_EQ(create_call_failure_text(*result), c.text);
    const auto events = capture.events();
    EXPECT_TRUE(std::ranges::any_of(events, [&](const kel_helper::tracing::Event& event) {
      return event.level == kel_helper::tracing::Level::warn && event.message == c.logged;
    }));
    EXPECT_TRUE(server.uploads().empty());
    const auto records = server.recorded_requests();
    EXPECT_TRUE(std::ranges::any_of(records, [](const kel_testing::RecordedRequest& record) {
      return record.method == kel_testing::Method::get_version && record.status_code == 0;
    })) << "the server answered the questions";
  }
}

// "exited with 0", "killed by signal 11".
std::string describe_end(int wait_status) {
  if (WIFSIGNALED(wait_status)) return "killed by signal " + std::to_string(WTERMSIG(wait_status));
  return "exited with " + std::to_string(WEXITSTATUS(wait_status));
}

TEST(UploadStream, AClientEndedByTheStallLimitWhileTheQuestionsConnectionIsHeldUpExitsCleanly) {
  // One stream to a connection and a reply held back: the question finds no free stream on the
  // upload's connection, and its own connection waits on the path behind the upload's, its
  // handshake pending when the client ends.
  auto scenario = upload_scenario();
  kel_testing::Fault hold;
  hold.method = kel_testing::Method::create_feature2;
  hold.delay = std::chrono::minutes(10);
  scenario.faults = {hold};
  kel_testing::TestServerOptions options;
  options.max_concurrent_streams = 1;
  auto server = kel_testing::TestServer::start(scenario, options);
  ASSERT_TRUE(server) << server.error().message;
  // The crash this guards against was rare: a few runs, each a process of its own. The stall
  // limit leaves the question's own connection time to reach the path on a loaded machine.
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    auto proxy =
        kel_testing::LoopbackProxy::start(server->port(), kel_testing::SecondConnection::waits);
    ASSERT_TRUE(proxy) << proxy.error();
    const auto finished = kel_testing::run_to_end(
        {KEL_STALLED_UPLOAD_CLIENT, "localhost:" + std::to_string((*proxy)->port()),
         server->ca_pem_path().string(), admin_authorization(), "2000"},
        kBound);
    ASSERT_TRUE(finished) << finished.error();
    EXPECT_EQ(describe_end(finished->wait_status), "exited with 0");
    // Neither connection carried the question in its time: the text says so instead of blaming
    // the server or the connection.
    EXPECT_EQ(finished->output,
              "No progress for 2 s, and the question whether the server is still reading got no "
              "answer within 0.9 s: whether it stored the upload is not known\n");
    EXPECT_GT((*proxy)->wait_for_second_connections(1, kBound), 0u);
  }
}

}  // namespace
}  // namespace kel_network::sending_geometry
