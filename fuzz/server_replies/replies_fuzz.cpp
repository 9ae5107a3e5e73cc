// What a hostile or broken server sends: the first byte picks one of the replies the client takes
// (or the status a call ends with), the rest are its bytes. A reply is decoded by the client's
// decoder, must encode and decode again to the same message, and goes through the conversions
// the client applies to it; every error it yields is shown as the user would read it.
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kel_api/client_helper.hpp"
#include "kel_api/conversions.hpp"
#include "kel_api/driver/attribute_mapping.hpp"
#include "kel_api/driver/file_import.hpp"
#include "kel_api/error.hpp"
#include "kel_api/pirk_api.hpp"
#include "kel_api/semver.hpp"
#include "kel_network/call_status.hpp"
#include "kel_network/reply_decoding.hpp"
#include "kel_network/sending_geometry/create_call.hpp"
#include "kel_replies.pb.h"
#include "kel_user.pb.h"

namespace {

using kel3_api::Result;
namespace sending = kel_network::sending_geometry;

// Every text a failure offers: what the user reads, the chain beneath it and the diagnostic form.
void show(const kel3_api::ErrorReport& report) {
  (void)report.chain();
  (void)kel_helper::report_debug_text(report);
}

template <typename T>
void show(const Result<T>& result) {
  if (!result) show(result.error());
}

// Deterministic, so that equal messages have equal bytes whatever their map order.
std::string encoded(const google::protobuf::Message& message) {
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    if (!message.SerializeToCodedStream(&coded)) __builtin_trap();
  }
  return bytes;
}

// What the decoder accepted, the client could send on or keep: its encoding must be accepted too
// and stand for the same message.
template <class Reply>
void check_round_trip(const Reply& reply) {
  const std::string bytes = encoded(reply);
  auto again = kel_network::decode_reply<Reply>(bytes);
  if (!again || encoded(*again) != bytes) __builtin_trap();
}

template <class Reply>
std::optional<Reply> decoded(std::string_view bytes) {
  auto reply = kel_network::decode_reply<Reply>(bytes);
  if (!reply) {
    (void)kel_network::decode_failure_status(reply.error());
    return std::nullopt;
  }
  check_round_trip(*reply);
  return std::move(*reply);
}

// A unary reply: its envelope is opened as every typed call opens it, and a response goes to
// `convert`.
template <class Reply, class Convert>
void take_reply(std::string_view bytes, Convert convert) {
  auto reply = decoded<Reply>(bytes);
  if (!reply) return;
  auto response = kel3_api::client_helper::check_response(std::move(*reply));
  if (!response) return show(response.error());
  convert(*response);
}

template <class Entries, class Convert>
void convert_each(Entries& entries, Convert convert) {
  for (auto& entry : entries) show(convert(std::move(entry)));
}

void take_version(std::string_view bytes) {
  auto reply = decoded<proto::GetVersionResponse>(bytes);
  if (!reply) return;
  if (reply->has_error())
    return show(kel3_api::ErrorReport(kel3_api::KelProtoError{reply->error()}));
  auto version = kel3_api::utils::parse_semver(reply->response().semver());
  if (!version) return show(version.error());
  (void)kel3_api::utils::matches_required_feature_level(*version);
}

void take_srs_list(std::string_view bytes) {
  take_reply<proto::ListSrsResponse>(bytes, [](auto& response) {
    for (auto& srs : *response.mutable_srs_list()) {
      (void)kel3_api::copy_srs_definition(std::move(srs));
    }
  });
}

void take_user(std::string_view bytes) {
  take_reply<schema::GetUserByNameResponse>(bytes, [](auto& response) {
    show(kel3_api::user_from_proto(std::move(*response.mutable_user())));
  });
}

void take_feature_classes(std::string_view bytes) {
  take_reply<proto::GetFeatureClassDescriptionsResponse>(bytes, [](auto& response) {
    convert_each(*response.mutable_feature_class_descriptions(),
                 kel3_api::feature_class_with_count_from_proto);
  });
}

// The description a class's details and an import's attribute mapping are read from.
void take_class_description(proto::FeatureClassDescription& description) {
  (void)kel3_api::derive_attribute_mapping(description);
  show(kel3_api::feature_class_description_from_proto(std::move(description)));
}

void take_feature_class(std::string_view bytes) {
  take_reply<proto::GetFeatureClassDescriptionResponse>(bytes, [](auto& response) {
    take_class_description(*response.mutable_feature_class_description());
  });
}

void take_class_of_feature(std::string_view bytes) {
  take_reply<proto::GetFcDescriptionOfFeatureResponse>(bytes, [](auto& response) {
    take_class_description(*response.mutable_feature_class_description());
  });
}

void take_added_attribute(std::string_view bytes) {
  take_reply<proto::AddFeatureAttributeResponse>(bytes, [](auto& response) {
    show(kel3_api::attribute_description_from_proto(
        std::move(*response.mutable_feature_attribute_description())));
  });
}

void take_commit(std::string_view bytes) {
  take_reply<proto::CreateCommitResponse>(bytes, [](auto& response) {
    (void)kel3_api::commit_from_proto(std::move(*response.mutable_commit()));
  });
}

void take_elements(std::string_view bytes) {
  take_reply<proto::ListAllElementsResponse>(bytes, [](auto& response) {
    convert_each(*response.mutable_element_list(),
                 kel3_api::pirk_api::types::pirk_element_from_proto);
  });
}

void take_element_links(std::string_view bytes) {
  take_reply<proto::ListAllElementLinksResponse>(bytes, [](auto& response) {
    for (const auto& link : response.nodelink_list()) {
      show(kel3_api::pirk_api::types::node_link_from_proto(link));
    }
  });
}

void take_created_link(std::string_view bytes) {
  take_reply<proto::CreateLinkAdjacencyResponse>(bytes, [](auto& response) {
    show(kel3_api::pirk_api::types::node_link_from_proto(response.nl()));
  });
}

// The create call's outcome as the import driver and the upload's failure text read it.
void take_create_call_result(const sending::CreateCallResult& result) {
  (void)sending::create_call_failure_text(result);
  show(kel3_api::feature_of_reply(result));
}

void take_created_feature(std::string_view bytes) {
  auto reply = decoded<proto::CreateFeatureResponse>(bytes);
  if (!reply) return;
  take_create_call_result(sending::CreateCallReply{.metadata = {}, .response = std::move(*reply)});
}

// The rest up to the next NUL byte (or the end), and what follows it.
std::string_view next_text(std::string_view& bytes) {
  const std::size_t end = std::min(bytes.find('\0'), bytes.size());
  const std::string_view text = bytes.substr(0, end);
  bytes.remove_prefix(std::min(end + 1, bytes.size()));
  return text;
}

// A call that ended with a status instead of a reply: a code byte, then the message, the details
// and the metadata's keys and values, each ended by a NUL byte.
void take_status(std::string_view bytes) {
  if (bytes.empty()) return;
  // gRPC hands on only the seventeen codes it knows; any other number arrives as UNKNOWN.
  const auto first = static_cast<std::uint8_t>(bytes.front());
  const auto code = static_cast<grpc::StatusCode>(first % 17);
  // The rest of the byte says how the create call ended, for each text the user may read.
  const auto end = static_cast<sending::CallEnd>(first / 17 % 4);
  bytes.remove_prefix(1);
  const std::string message(next_text(bytes));
  const std::string details(next_text(bytes));
  kel_network::Metadata metadata;
  while (!bytes.empty()) {
    std::string key(next_text(bytes));
    metadata.emplace_back(std::move(key), std::string(next_text(bytes)));
  }
  const grpc::Status status(code, message, details);
  (void)kel_network::status_display_text(status, metadata);
  show(kel3_api::ErrorReport(kel3_api::GrpcStatusError{status, metadata}));
  take_create_call_result(std::unexpected(
      sending::CreateCallStatus{.status = status, .metadata = metadata, .end = end}));
}

constexpr std::array kReplyKinds = {
    take_version,         take_srs_list,      take_user,
    take_feature_classes, take_feature_class, take_class_of_feature,
    take_added_attribute, take_commit,        take_elements,
    take_element_links,   take_created_link,  take_created_feature,
    take_status,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  kReplyKinds[data[0] % kReplyKinds.size()](bytes);
  return 0;
}
