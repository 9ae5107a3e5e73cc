// The one way a unary server call is made: readiness, the request with its headers and deadline,
// the session retry, the reply decoded or the status that says why not; then the check of the
// reply envelope. Every typed operation goes through `unary_call` and `check_response`.
#pragma once

#include <google/protobuf/message.h>
#include <grpcpp/support/byte_buffer.h>

#include <kel_network/call_status.hpp>
#include <kel_network/reply_envelope.hpp>
#include <source_location>
#include <string>
#include <utility>

#include "kel_api/error.hpp"
#include "kel_api/intercepted_channel.hpp"

namespace kel3_api::client_helper {

// The raw end of one unary call, after the session retry.
struct UnaryOutcome {
  grpc::Status status;
  grpc::ByteBuffer body;
  kel_network::Metadata trailing_metadata;
};

// Sends `request` on `method_path` ("/KelCommits/CreateCommit") through the service's channel.
[[nodiscard]] UnaryOutcome send_unary(const InterceptedChannel& service,
                                      const std::string& method_path,
                                      const google::protobuf::Message& request);

// The decoded reply, or a report carrying the call's gRPC status ("Missing response message." for
// a reply without a message, "Service was not ready: ..." when the channel did not connect).
template <class Reply>
[[nodiscard]] Result<Reply> unary_call(
    const InterceptedChannel& service, const std::string& method_path,
    const google::protobuf::Message& request,
    std::source_location where = std::source_location::current()) {
  auto outcome = send_unary(service, method_path, request);
  auto reply = kel_network::finish_reply<Reply>(outcome.status, outcome.body);
  if (!reply) {
    return std::unexpected(ErrorReport(
        GrpcStatusError{std::move(reply.error()), std::move(outcome.trailing_metadata)}, where));
  }
  return std::move(*reply);
}

// The envelope's Response; the server's Error as a KelProtoError; or "Neither error nor resonse
// found for " and the reply's name when it holds neither.
template <class Reply>
[[nodiscard]] Result<typename Reply::Response> check_response(
    Reply reply, std::source_location where = std::source_location::current()) {
  auto opened = kel_network::open_reply(std::move(reply));
  if (opened) return std::move(*opened);
  if (const auto* error = opened.error().server_error()) {
    return std::unexpected(ErrorReport(KelProtoError{*error}, where));
  }
  return std::unexpected(ErrorReport::message(opened.error().text(), where));
}

// A unary call and the check of its reply in one step.
template <class Reply>
[[nodiscard]] Result<typename Reply::Response> take_response_message(
    const InterceptedChannel& service, const std::string& method_path,
    const google::protobuf::Message& request,
    std::source_location where = std::source_location::current()) {
  auto reply = unary_call<Reply>(service, method_path, request, where);
  if (!reply) return std::unexpected(std::move(reply.error()));
  return check_response(std::move(*reply), where);
}

// A required payload field that the server left out; the report carries `text`.
[[nodiscard]] inline ErrorReport missing_field(
    std::string text, std::source_location where = std::source_location::current()) {
  return ErrorReport::message(std::move(text), where);
}

}  // namespace kel3_api::client_helper
