// Framing of one upload stream item as a gRPC length-prefixed message: a flag byte 0 (never
// compressed), the body length as 32-bit big-endian, then the body, which holds the bytes the
// create call sends for the item (upload_item_bytes.hpp).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "kel_upload_stream.pb.h"

namespace kel_network {

inline constexpr std::size_t kFramePrefixSize = 5;
inline constexpr std::string_view kMessageTooLargeText = "Message only errors if not enough space";

struct StreamEncodingError {
  std::string text;
};

// Each item is written straight into the buffer's one storage, which is kept from message to
// message: once it has grown to the largest item, framing allocates nothing.
class SendBuffer {
 public:
  // The framed item, valid until the next encode.
  [[nodiscard]] std::expected<std::string_view, StreamEncodingError> encode(
      const proto::CreateFeatureStream& item);

 private:
  std::string storage_;
};

[[nodiscard]] std::expected<std::string_view, StreamEncodingError> encode_stream_message(
    const proto::CreateFeatureStream& item, SendBuffer& buffer);

}  // namespace kel_network
