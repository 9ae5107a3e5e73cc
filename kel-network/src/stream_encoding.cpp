// gRPC message framing of upload stream items.
#include "kel_network/stream_encoding.hpp"

#include <cstdint>
#include <limits>

namespace kel_network {

std::expected<std::string, StreamEncodingError> SendBuffer::encode(
    proto::CreateFeatureStream&& item) {
  const std::size_t body = item.ByteSizeLong();
  // The generated serializer writes at most 2 GiB, below the frame's 32-bit length limit.
  if (body > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(StreamEncodingError{std::string(kMessageTooLargeText)});
  }
  storage_.resize(kFramePrefixSize + body);
  auto* out = reinterpret_cast<std::uint8_t*>(storage_.data());
  out[0] = 0;
  const auto length = static_cast<std::uint32_t>(body);
  out[1] = static_cast<std::uint8_t>(length >> 24);
  out[2] = static_cast<std::uint8_t>(length >> 16);
  out[3] = static_cast<std::uint8_t>(length >> 8);
  out[4] = static_cast<std::uint8_t>(length);
  item.SerializeWithCachedSizesToArray(out + kFramePrefixSize);
  std::string chunk = std::move(storage_);
  storage_ = std::string();
  return chunk;
}

std::expected<std::string, StreamEncodingError> encode_stream_message(
    proto::CreateFeatureStream&& item, SendBuffer& buffer) {
  return buffer.encode(std::move(item));
}

}  // namespace kel_network
