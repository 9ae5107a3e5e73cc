// Framing of one upload stream item as a gRPC length-prefixed message: a flag byte 0 (never
// compressed), the body length as 32-bit big-endian, then the body.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include "kel_upload_stream.pb.h"

namespace kel_network {

inline constexpr std::size_t kFramePrefixSize = 5;
inline constexpr std::string_view kMessageTooLargeText = "Message only errors if not enough space";

struct StreamEncodingError {
  std::string text;
};

// Each item is written straight into storage sized for it, which then leaves as the chunk.
class SendBuffer {
 public:
  // Appends the framed item and splits the finished message off as one chunk, without copying it.
  [[nodiscard]] std::expected<std::string, StreamEncodingError> encode(
      proto::CreateFeatureStream&& item);

 private:
  std::string storage_;
};

[[nodiscard]] std::expected<std::string, StreamEncodingError> encode_stream_message(
    proto::CreateFeatureStream&& item, SendBuffer& buffer);

}  // namespace kel_network
