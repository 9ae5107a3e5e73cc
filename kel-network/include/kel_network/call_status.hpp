// Statuses of server calls: the ones the call wrapper makes itself (no reply message, channel
// not ready, undecodable reply), and the text in which a status is shown, with credentials in
// its metadata redacted.
#pragma once

#include <grpcpp/grpcpp.h>
#include <grpcpp/support/byte_buffer.h>

#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kel_network/reply_decoding.hpp"

namespace kel_network {

using Metadata = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kMissingResponseMessage = "Missing response message.";
inline constexpr std::string_view kServiceNotReadyPrefix = "Service was not ready: ";
inline constexpr std::string_view kReplayImpossible = "Buffer contains to main items";
inline constexpr std::string_view kRedacted = "<redacted>";

// Status 13: the reply body ended without a message.
[[nodiscard]] grpc::Status missing_response_status();
// Status 2: the channel failed before anything was sent.
[[nodiscard]] grpc::Status service_not_ready_status(std::string_view channel_error);
// Status 13 with the decoder's text.
[[nodiscard]] grpc::Status decode_failure_status(const DecodeFailure& failure);

// Status 13: a reply message was marked compressed, though no encoding was declared for it.
[[nodiscard]] grpc::Status compressed_without_encoding_status();

// Status 8: a refused request cannot be sent again, since it outgrew what was kept of it.
[[nodiscard]] grpc::Status replay_impossible_status();

// The reply body of a call whose reply was taken as raw bytes: the status when the call failed,
// the missing-message status when it ended well without a message, or the bytes.
[[nodiscard]] std::expected<std::string, grpc::Status> reply_body_bytes(
    const grpc::Status& status, const grpc::ByteBuffer& body);

// The outcome of a call whose reply was taken as raw bytes, unary or streamed: as
// reply_body_bytes, then the decode failure as status 13, or the decoded reply.
template <class Reply>
[[nodiscard]] std::expected<Reply, grpc::Status> finish_reply(const grpc::Status& status,
                                                              const grpc::ByteBuffer& body) {
  auto bytes = reply_body_bytes(status, body);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto reply = decode_reply<Reply>(*bytes);
  if (!reply) return std::unexpected(decode_failure_status(reply.error()));
  return std::move(*reply);
}

// "Ok", "Cancelled", "Unknown", … "Unauthenticated".
[[nodiscard]] std::string_view status_code_name(grpc::StatusCode code);

// Metadata keys whose values are credentials: the authorization header and session ids.
[[nodiscard]] bool is_secret_metadata_key(std::string_view key);

[[nodiscard]] Metadata metadata_from(
    const std::multimap<grpc::string_ref, grpc::string_ref>& metadata);

// "status: Internal, message: \"...\", details: [..], metadata: {\"key\": \"value\"}"
[[nodiscard]] std::string status_display_text(const grpc::Status& status,
                                              const Metadata& metadata = {});

}  // namespace kel_network
