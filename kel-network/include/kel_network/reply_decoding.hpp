// Decoding of server replies. Before the generated parser runs, the bytes are checked against the
// message's declared fields so that a broken reply is refused with a text that says where it
// broke ("failed to decode Protobuf message: Response.srs_list: ..."), never half-accepted.
// Fields a message does not declare are skipped and dropped.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kel_network {

// Messages may nest this many levels below the reply.
inline constexpr int kDecodeNestingLimit = 100;

struct DecodeFailure {
  // What went wrong, as the codec words it ("recursion limit reached").
  std::string description;
  // (message name, field name) pairs from the innermost level outwards.
  std::vector<std::pair<std::string, std::string>> path;

  // "failed to decode Protobuf message: Msg.field: Outer.field: description"
  [[nodiscard]] std::string text() const;
};

// Checks that the bytes are a well-formed encoding of the described message: keys, wire types of
// declared fields, lengths, UTF-8 of strings and the nesting limit.
[[nodiscard]] std::expected<void, DecodeFailure> check_wire_form(
    std::string_view bytes, const google::protobuf::Descriptor& descriptor);

// Fills the message from the bytes; on failure the message is left cleared.
[[nodiscard]] std::expected<void, DecodeFailure> decode_message(std::string_view bytes,
                                                                google::protobuf::Message& message);

template <class Reply>
[[nodiscard]] std::expected<Reply, DecodeFailure> decode_reply(std::string_view bytes) {
  Reply reply;
  if (auto decoded = decode_message(bytes, reply); !decoded) {
    return std::unexpected(std::move(decoded.error()));
  }
  return reply;
}

}  // namespace kel_network
