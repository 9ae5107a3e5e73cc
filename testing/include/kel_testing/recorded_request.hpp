// What the test server saw of one call, for tests to inspect.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kel_testing/methods.hpp"

namespace kel_testing {

struct RecordedRequest {
  Method method = Method::get_version;
  // The client's metadata as received, in arrival order. In process it includes "authorization";
  // records read back from a server process leave it out (see `authorization_scheme`).
  std::vector<std::pair<std::string, std::string>> metadata;
  // The client's end of the connection that carried the call ("ipv4:127.0.0.1:53412"): calls
  // with different peers came on different connections.
  std::string peer;
  // "Basic", "Session", "" when the header was missing, "malformed" otherwise.
  std::string authorization_scheme;
  // The serialized request message; empty for the upload stream.
  std::string message;
  // Upload messages read from the stream.
  std::size_t stream_messages = 0;
  // The user the call was authorized as; empty when it was refused before that.
  std::string user;
  // Unset while the call is still running.
  std::optional<int> status_code;
  std::string status_message;
  // True when the reply's envelope carried the server's error record.
  bool error_envelope = false;
  // True when the client cancelled the call or its deadline passed.
  bool cancelled = false;

  bool finished() const { return status_code.has_value(); }

  // The first value of a metadata key (lower case, as gRPC delivers keys).
  std::optional<std::string> metadata_value(std::string_view key) const {
    for (const auto& [name, value] : metadata) {
      if (name == key) return value;
    }
    return std::nullopt;
  }

  // The request decoded as `Message`, e.g. `request<proto::CreateCommitRequest>()`.
  template <typename Message>
  Message request() const {
    Message decoded;
    decoded.ParseFromString(message);
    return decoded;
  }
};

}  // namespace kel_testing
