// The reply of every method as bytes, shaped by the call's fault.
#include "shaped_reply_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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

// Starts one length-delimited padding field, so that the message is `size` bytes long (or as
// close below as the field's own length prefix allows) once the returned number of zero bytes
// follows; a message already that long gets none.
std::size_t start_padding(std::string& bytes, std::size_t size) {
  std::string key;
  append_varint(key, (std::uint64_t{kPaddingField} << 3) | 2);
  if (bytes.size() + key.size() + 1 > size) return 0;
  std::size_t length = size - bytes.size() - key.size() - 1;
  while (length > 0 && bytes.size() + key.size() + varint_size(length) + length > size) --length;
  bytes += key;
  append_varint(bytes, length);
  return length;
}

// Padding is sent from one block of zeros that every reply's slices point into, so that a reply of
// a hundred megabytes costs the server neither the time to write it nor the memory to hold it.
constexpr std::size_t kZeroBlockBytes = std::size_t{1} << 20;

const char* zero_block() {
  static const auto* block = new std::vector<char>(kZeroBlockBytes);
  return block->data();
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
  std::size_t zeros = shape ? start_padding(bytes, shape->padded_size) : 0;
  std::vector<grpc::Slice> slices{grpc::Slice(bytes)};
  while (zeros > 0) {
    const std::size_t part = std::min(zeros, kZeroBlockBytes);
    slices.emplace_back(zero_block(), part, grpc::Slice::STATIC_SLICE);
    zeros -= part;
  }
  return grpc::ByteBuffer(slices.data(), slices.size());
}

}  // namespace kel_testing
