// What a test server holds and how it misbehaves: the data it starts with, the version it
// reports and the faults it injects per method. Read from a JSON scenario file.
//
// Enumeration fields hold the wire numbers; a scenario may give them by name ("Admin",
// "Profile") or by number, so that tests can also send numbers that name no member.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kel_testing/methods.hpp"

namespace kel_testing {

struct User {
  std::int32_t id = 0;
  std::string name;
  std::string password;
  std::int32_t right = 0;  // Blacklist 0, Read 1, Write 2, Admin 4
};

struct ReferenceSystem {
  std::int32_t id = 0;
  std::string name;
  std::string proj4;
  std::string code_type;
  std::string code_name;
};

struct TableDescription {
  std::string table_name;
  std::string schema_name;
  std::int32_t database_id = 0;
  std::string key_column_name;
  std::int32_t key_datatype = 0;
};

struct ConstrainedColumn {
  std::int64_t id = 0;
  std::string column_name;
  bool is_nullable = false;
  std::int32_t datatype = 0;
  std::int32_t info = 0;
};

struct ConstrainedData {
  std::optional<TableDescription> table;
  std::vector<ConstrainedColumn> fields;
};

struct Attribute {
  std::int64_t id = 0;
  std::string name;
  std::int32_t type = 0;  // Integer 0, Double 1, Boolean 2, Text 3, ColorAttribute 4, Constrained 5
  std::optional<ConstrainedData> constrained_data;
};

struct PropertyDescription {
  std::int64_t id = 0;
  std::string name;
  std::int32_t type = 0;
  std::uint64_t dimension = 1;
  std::int32_t kind = 0;  // Vertex 0, Primitive 1
};

struct SubFeature {
  std::string name;
  std::int32_t feature_type = 0;
  bool is_required = false;
  bool is_position_line = false;
};

struct SubFeatureAttributes {
  std::string sub_feature_kind;
  std::vector<Attribute> attributes;
};

struct FeatureClass {
  std::int64_t id = 0;
  std::string name;
  std::int32_t type = 0;
  // Refer to a user and a reference system of the scenario; an id that names none leaves the
  // description without owner or srs, which clients must refuse.
  std::int32_t owner_id = 0;
  std::int32_t srs_id = 0;
  std::int32_t coordinatesystem = 0;
  std::vector<Attribute> attributes;
  std::vector<PropertyDescription> properties;
  std::vector<std::int32_t> tags;
  bool is_protected = false;
  std::vector<SubFeatureAttributes> sub_feature_attributes;
  std::vector<SubFeature> sub_features;
};

// A feature that exists before the test starts, for the lookup of a feature's class.
struct Feature {
  std::int64_t id = 0;
  std::string name;
  std::int64_t feature_class_id = 0;
};

struct PirkElement {
  std::int64_t id = 0;
  std::string label;
  std::int32_t owner_id = 0;
};

struct NodeLink {
  std::int64_t id = 0;
  std::int64_t ref_id = 0;
  std::int32_t target_type = 0;  // Element 0, Geometry 1
  std::int64_t parent_id = 0;
  std::int32_t owner_id = 0;
  std::int64_t sibling_rank = 0;
};

struct Commit {
  std::int64_t id = 0;
  std::string commit_message;
  std::string created_at;
  std::optional<std::int32_t> user_id;
};

// The server's error record put into a reply's envelope.
struct ErrorEnvelope {
  // The member of the error's kind as the protocol names it ("AccessDenied",
  // "UnknownSrsFromat"); empty for an error without kind.
  std::string kind;
  std::string message;
  // The detail message's fields as JSON, e.g. {"version_id": 17}; empty for none.
  std::string detail_json;
};

struct StatusFault {
  int code = 0;  // a gRPC status code
  std::string message;
};

// One misbehaviour of one method. Effects apply in this order: the delay, then the first of
// invalid session, status and error envelope that is set. `end_stream_after` (create_feature2
// only) reads that many upload messages, then ends the call with the status or error envelope
// that the fault also sets, with OK and `reply_bytes` as the reply, or with ABORTED;
// `read_interval` (create_feature2 only) makes the server wait before it reads each upload
// message, and `hold_until_answered` (create_feature2 only) before it reads the first. A call that
// the method answers with OK then gets `reply_bytes` or no message at all in place of its own
// reply, and its reply message is padded, repeated or compressed as the fault says.
struct Fault {
  Method method = Method::get_version;
  std::optional<int> times;  // the number of calls it applies to; unset: every call
  std::chrono::milliseconds delay{0};
  bool invalid_session = false;
  std::optional<StatusFault> status;
  std::optional<ErrorEnvelope> error;
  std::optional<std::size_t> end_stream_after;
  // The reply message's bytes as sent, e.g. a reply that does not decode ("reply_hex" in JSON).
  std::optional<std::string> reply_bytes;
  // The call ends with OK but without any reply message.
  bool no_reply_message = false;
  // The response headers go out before the call's status, so that a refusal arrives in the
  // trailers and not as a trailers-only response.
  bool headers_first = false;
  // The reply message goes out this many times more after the first.
  std::size_t extra_reply_messages = 0;
  // The reply message is padded to this many bytes with a field that no reply declares: a reply
  // far beyond what a client takes ("reply_size" in JSON).
  std::optional<std::size_t> reply_size;
  // The reply is sent gzip-compressed, whatever compression the client offered.
  bool compress_reply = false;
  // The reply message is marked compressed, though it is not and the reply declares no encoding
  // ("flag_compressed_without_encoding" in JSON).
  bool flag_compressed_without_encoding = false;
  // How long the server waits before it reads each upload message ("read_interval_ms").
  std::chrono::milliseconds read_interval{0};
  // The server reads nothing of the upload until it has answered a call of this method that
  // began after the upload, as a server that takes its time and answers the client's liveness
  // question meanwhile ("hold_until_answered": "get_version").
  std::optional<Method> hold_until_answered;
};

inline constexpr std::string_view kDefaultServerVersion = "3.11.4";

struct Scenario {
  std::string version{kDefaultServerVersion};
  std::vector<User> users;
  std::vector<ReferenceSystem> reference_systems;
  std::vector<FeatureClass> feature_classes;
  std::vector<Feature> features;
  std::vector<PirkElement> pirk_elements;
  std::vector<NodeLink> pirk_links;
  std::vector<Fault> faults;
};

struct ScenarioError {
  std::string message;  // names the place in the file, e.g. "users[1].right: ..."
};

[[nodiscard]] std::expected<Scenario, ScenarioError> parse_scenario(std::string_view json_text);
[[nodiscard]] std::expected<Scenario, ScenarioError> load_scenario(
    const std::filesystem::path& path);

}  // namespace kel_testing
