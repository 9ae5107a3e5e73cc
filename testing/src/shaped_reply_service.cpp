// The reply of every method as bytes, shaped by the call's fault.
#include "shaped_reply_service.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <cstring>

namespace kel_testing {
namespace {

// A field number that no reply declares: readers skip it.
constexpr std::uint32_t kPaddingField = 1000;

void append_varint(std::string& bytes, std::uint64_t value) {
  while (value >= 0x80) {
    bytes.push_back(static_cast<char>((value & 0x7F) | 0x80));
    value >>= 7;
  }
  bytes.push_back(static_cast<char>(value));
}

std::size_t varint_size(std::uint64_t value) {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

// Appends one length-delimited padding field, so that the message is `size` bytes long (or as
// close below as the field's own length prefix allows); a message already that long stays.
void pad_message(std::string& bytes, std::size_t size) {
  std::string key;
  append_varint(key, (std::uint64_t{kPaddingField} << 3) | 2);
  if (bytes.size() + key.size() + 1 > size) return;
  std::size_t length = size - bytes.size() - key.size() - 1;
  while (length > 0 && bytes.size() + key.size() + varint_size(length) + length > size) --length;
  bytes.reserve(size);
  bytes += key;
  append_varint(bytes, length);
  bytes.append(length, '\0');
}

// gRPC's own mark of a compressed message, which the transport turns into the message's
// compressed flag. gRPC sets it only when it compresses, along with the encoding it declares.
constexpr std::uint32_t kCompressedMessageFlag = 0x80000000u;

}  // namespace

grpc::WriteOptions ShapedReplyService::write_options(const std::optional<ReplyShape>& shape) {
  grpc::WriteOptions options;
  if (!shape || !shape->flagged_compressed) return options;
  // WriteOptions offers no setter for raw flags; its flags are its first member, and flags()
  // shows whether they took.
  const std::uint32_t flags = options.flags() | kCompressedMessageFlag;
  std::memcpy(static_cast<void*>(&options), &flags, sizeof flags);
  if (options.flags() != flags) return grpc::WriteOptions();
  return options;
}

ShapedReplyService::ShapedReplyService(CallGate& gate) : gate_(gate) {
  for (const auto& info : kMethods) {
    paths_[static_cast<std::size_t>(info.method)] = fmt::format("/{}/{}", info.service, info.name);
  }
}

std::optional<grpc::ByteBuffer> ShapedReplyService::reply_bytes(
    const grpc::Status& status, const google::protobuf::Message& reply,
    const std::optional<ReplyShape>& shape) {
  if (!status.ok() || (shape && shape->replaced && !shape->bytes)) return std::nullopt;
  std::string bytes = shape && shape->replaced ? *shape->bytes : reply.SerializeAsString();
  if (shape) pad_message(bytes, shape->padded_size);
  grpc::Slice slice(bytes);
  return grpc::ByteBuffer(&slice, 1);
}

}  // namespace kel_testing
