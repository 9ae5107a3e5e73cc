// Statuses made by the call wrapper and their display text.
#include "kel_network/call_status.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "kel_network/debug_form.hpp"

namespace kel_network {

grpc::Status missing_response_status() {
  return grpc::Status(grpc::StatusCode::INTERNAL, std::string(kMissingResponseMessage));
}

// The channel's own error text is appended to the fixed prefix, so the cause of the failure stays
// in the message under the general UNKNOWN code.
grpc::Status service_not_ready_status(std::string_view channel_error) {
  return grpc::Status(grpc::StatusCode::UNKNOWN,
                      std::string(kServiceNotReadyPrefix) + std::string(channel_error));
}

grpc::Status compressed_without_encoding_status() {
  return grpc::Status(grpc::StatusCode::INTERNAL,
                      "A reply message was marked compressed, but no encoding was declared");
}

grpc::Status replay_impossible_status() {
  return grpc::Status(grpc::StatusCode::RESOURCE_EXHAUSTED, std::string(kReplayImpossible));
}

grpc::Status decode_failure_status(const DecodeFailure& failure) {
  return grpc::Status(grpc::StatusCode::INTERNAL, failure.text());
}

// A failed call returns its own status before the body is looked at. After an OK status, a body
// that is not valid or cannot be dumped becomes the missing-response status, while a valid body of
// zero length yields an empty string and no error.
std::expected<std::string, grpc::Status> reply_body_bytes(const grpc::Status& status,
                                                          const grpc::ByteBuffer& body) {
  if (!status.ok()) return std::unexpected(status);
  if (!body.Valid()) return std::unexpected(missing_response_status());
  std::vector<grpc::Slice> slices;
  if (!body.Dump(&slices).ok()) return std::unexpected(missing_response_status());
  std::string bytes;
  // A body may arrive in several slices; reserving the total length first lets the appends below
  // run without regrowing the string.
  bytes.reserve(body.Length());
  for (const auto& slice : slices) {
    bytes.append(reinterpret_cast<const char*>(slice.begin()), slice.size());
  }
  return bytes;
}

std::string_view status_code_name(grpc::StatusCode code) {
  static constexpr std::array<std::string_view, 17> kNames = {
      "Ok",       "Cancelled",      "Unknown",          "InvalidArgument",   "DeadlineExceeded",
      "NotFound", "AlreadyExists",  "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
      "Aborted",  "OutOfRange",     "Unimplemented",    "Internal",          "Unavailable",
      "DataLoss", "Unauthenticated"};
  // The table is indexed by the numeric code, so its order must follow gRPC's numbering: 14 gives
  // "Unavailable". A negative code wraps to a huge index and falls back to "Unknown", like one
  // above 16.
  const auto index = static_cast<std::size_t>(code);
  return index < kNames.size() ? kNames[index] : "Unknown";
}

bool is_secret_metadata_key(std::string_view key) {
  std::string lower(key);
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF.
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "authorization" || lower.find("session") != std::string::npos;
}

Metadata metadata_from(const std::multimap<grpc::string_ref, grpc::string_ref>& metadata) {
  Metadata out;
  out.reserve(metadata.size());
  for (const auto& [key, value] : metadata) {
    // A string_ref need not end in a zero byte, so both copies use explicit sizes. Repeated keys
    // stay as separate entries.
    out.emplace_back(std::string(key.data(), key.size()), std::string(value.data(), value.size()));
  }
  return out;
}

std::string status_display_text(const grpc::Status& status, const Metadata& metadata) {
  std::string details = "[";
  const std::string& raw = status.error_details();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i > 0) details += ", ";
    // Details are raw bytes, shown as decimal numbers: bytes 0x08 0xFF give "[8, 255]". Without
    // the cast, a signed char would print 0xFF as -1.
    details += std::to_string(static_cast<unsigned char>(raw[i]));
  }
  details += "]";

  std::string shown = "{";
  for (std::size_t i = 0; i < metadata.size(); ++i) {
    const auto& [key, value] = metadata[i];
    if (i > 0) shown += ", ";
    shown += debug_quoted(key);
    shown += ": ";
    // A secret entry keeps its key in the text; only the value is replaced.
    shown += is_secret_metadata_key(key) ? debug_quoted(kRedacted) : debug_quoted(value);
  }
  shown += "}";

  return fmt::format("status: {}, message: {}, details: {}, metadata: {}",
                     status_code_name(status.error_code()), debug_quoted(status.error_message()),
                     details, shown);
}

}  // namespace kel_network
