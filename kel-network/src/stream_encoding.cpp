// gRPC message framing of upload stream items.
#include "kel_network/stream_encoding.hpp"

#include <cstdint>
#include <limits>

#include "kel_network/upload_item_bytes.hpp"

namespace kel_network {

std::expected<std::string_view, StreamEncodingError> SendBuffer::encode(
    const proto::CreateFeatureStream& item) {
  const UploadItemWriter writer(item);
  const std::size_t body = writer.size();
  // Protobuf writes at most 2 GiB, below the frame's 32-bit length limit.
  if (body > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::unexpected(StreamEncodingError{std::string(kMessageTooLargeText)});
  }
  // Growing only: the bytes past the frame are left as they are, never written or read.
  if (storage_.size() < kFramePrefixSize + body) storage_.resize(kFramePrefixSize + body);
  auto* out = reinterpret_cast<std::uint8_t*>(storage_.data());
  out[0] = 0;
  const auto length = static_cast<std::uint32_t>(body);
  out[1] = static_cast<std::uint8_t>(length >> 24);
  out[2] = static_cast<std::uint8_t>(length >> 16);
  out[3] = static_cast<std::uint8_t>(length >> 8);
  out[4] = static_cast<std::uint8_t>(length);
  writer.write(out + kFramePrefixSize);
  return std::string_view(storage_).substr(0, kFramePrefixSize + body);
}

std::expected<std::string_view, StreamEncodingError> encode_stream_message(
    const proto::CreateFeatureStream& item, SendBuffer& buffer) {
  return buffer.encode(item);
}

}  // namespace kel_network
