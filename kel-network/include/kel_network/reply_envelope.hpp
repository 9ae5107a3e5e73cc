// Every reply holds either its Response or the server's Error, or, from a broken server, neither.
// open_reply hands the caller the Response or a failure it can show; a server error stays whole.
#pragma once

#include <expected>
#include <string>
#include <utility>
#include <variant>

#include "kel_network/server_error.hpp"
#include "kel_server_error.pb.h"

namespace kel_network {

// The reply's name as callers' texts show it: "proto::ListSrsResponse", "schema::GetUserByName…".
[[nodiscard]] std::string qualified_type_name(const google::protobuf::Descriptor& descriptor);

template <class Reply>
[[nodiscard]] std::string reply_type_name() {
  return qualified_type_name(*Reply::descriptor());
}

// "Neither error nor resonse found for " and the reply's name (the server's clients word it so).
[[nodiscard]] std::string missing_result_text(std::string_view reply_name);

class ReplyFailure {
 public:
  [[nodiscard]] static ReplyFailure from_server(proto::Error error) {
    return ReplyFailure(std::move(error));
  }
  [[nodiscard]] static ReplyFailure without_result(std::string text) {
    return ReplyFailure(std::move(text));
  }

  // The server's error, or nullptr when the reply carried no result at all.
  [[nodiscard]] const proto::Error* server_error() const {
    return std::get_if<proto::Error>(&content_);
  }

  [[nodiscard]] std::string text() const {
    if (const auto* error = server_error()) return server_error_text(*error);
    return std::get<std::string>(content_);
  }

 private:
  explicit ReplyFailure(proto::Error error) : content_(std::move(error)) {}
  explicit ReplyFailure(std::string text) : content_(std::move(text)) {}

  std::variant<proto::Error, std::string> content_;
};

enum class ReplyState { NoResult, Response, Error };

template <class Reply>
[[nodiscard]] ReplyState reply_state(const Reply& reply) {
  switch (reply.result_case()) {
    case Reply::kResponse:
      return ReplyState::Response;
    case Reply::kError:
      return ReplyState::Error;
    default:
      return ReplyState::NoResult;
  }
}

// The Response of the reply, the server's Error, or the missing-result text for this reply.
template <class Reply>
[[nodiscard]] std::expected<typename Reply::Response, ReplyFailure> open_reply(Reply reply) {
  switch (reply_state(reply)) {
    case ReplyState::Response:
      return std::move(*reply.mutable_response());
    case ReplyState::Error:
      return std::unexpected(ReplyFailure::from_server(std::move(*reply.mutable_error())));
    case ReplyState::NoResult:
      break;
  }
  return std::unexpected(
      ReplyFailure::without_result(missing_result_text(reply_type_name<Reply>())));
}

}  // namespace kel_network
