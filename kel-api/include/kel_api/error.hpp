// The errors of server calls: the server's own error from a reply envelope, and a gRPC status with
// the reply metadata it came with. Both travel inside the system's one ErrorReport.
#pragma once

#include <grpcpp/support/status.h>

#include <kel_helper/error_report.hpp>
#include <kel_network/call_status.hpp>
#include <string>

#include "kel_server_error.pb.h"

namespace kel3_api {

using ErrorReport = kel_helper::ErrorReport;
// The API client's error value under the name other subsystems use for it.
using Error = ErrorReport;

template <typename T>
using Result = std::expected<T, ErrorReport>;

// The server's error record of a reply, kept whole.
struct KelProtoError {
  proto::Error error;
};
// The kind's debug form, ": " and the server's message, e.g.
// "Some(AccessDenied(AccessDenied)): Wrong project", or "None: ..." without a kind.
[[nodiscard]] std::string display_text(const KelProtoError& error);
// KelProtoError(Error { message: "...", kind: ... })
[[nodiscard]] std::string debug_text(const KelProtoError& error);

// A call that ended with a gRPC status instead of a reply.
struct GrpcStatusError {
  grpc::Status status;
  // The reply metadata the status came with; credentials in it are never shown.
  kel_network::Metadata metadata;
};
// "status: Unavailable, message: \"...\", details: [], metadata: {}"
[[nodiscard]] std::string display_text(const GrpcStatusError& error);

}  // namespace kel3_api
