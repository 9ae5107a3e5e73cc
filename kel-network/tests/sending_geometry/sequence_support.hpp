// Helpers of the upload tests: a channel drained by the test itself, the message kinds and
// batch sizes of what came out, and a Kel test server with the data an upload needs.
#pragma once

#include <grpcpp/grpcpp.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kel_network/sending_geometry/collection.hpp"
#include "kel_network/sending_geometry/upload_sink.hpp"
#include "kel_testing/test_server.hpp"

namespace kel_network::sending_geometry::test_support {

using Case = proto::CreateFeatureStream::MsgCase;
inline constexpr Case kHeader = proto::CreateFeatureStream::kHeader;
inline constexpr Case kPoints = proto::CreateFeatureStream::kPointBuffer;
inline constexpr Case kPrimitives = proto::CreateFeatureStream::kPrimitiveBuffer;
inline constexpr Case kProperty = proto::CreateFeatureStream::kPropertyBuffer;
inline constexpr Case kFooter = proto::CreateFeatureStream::kFooter;
inline constexpr Case kFlags = proto::CreateFeatureStream::kFlagsBuffer;
inline constexpr Case kElevation = proto::CreateFeatureStream::kElevationBuffer;
inline constexpr Case kSplitNodes = proto::CreateFeatureStream::kSplitNodesBuffer;
inline constexpr Case kCellFaces = proto::CreateFeatureStream::kCellFacesBuffer;

// A channel large enough that no test send waits; the test drains it.
struct DrainedChannel {
  DrainedChannel();
  // Everything sent so far, in order.
  std::vector<UploadMessage> take();
  UploadChannel channel;
};

// One message as the tests compare it: its kind and how many items it carries.
struct Entry {
  Case item = proto::CreateFeatureStream::MSG_NOT_SET;
  std::size_t items = 0;
  bool operator==(const Entry&) const = default;
};
std::vector<Entry> entries(const std::vector<UploadMessage>& messages);
std::string describe(const std::vector<Entry>& entries);

// The part id a message carries, as bytes.
std::string message_id(const UploadMessage& message);

UploadOptions test_options(std::int64_t commit_id = 0);

// Users "admin"/"secret" (Admin), reference system 7, feature class 10 with properties 200
// (Float64) and 201 (Int).
kel_testing::Scenario upload_scenario();
std::string admin_authorization();
// A channel that trusts the server and takes upload batches of any size.
std::shared_ptr<grpc::Channel> upload_channel(const kel_testing::TestServer& server);
CreateCallConnection connection_to(const kel_testing::TestServer& server);
std::int64_t create_commit(const kel_testing::TestServer& server);

}  // namespace kel_network::sending_geometry::test_support
