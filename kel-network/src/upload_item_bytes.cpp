// Upload items as bytes: our writer for point batches, protobuf's for everything else.
#include "kel_network/upload_item_bytes.hpp"

#include <bit>
#include <cstring>

namespace kel_network {
namespace {

// A field's key: its number and wire type, as one varint. Every key written here fits in a byte.
constexpr std::uint8_t field_key(int number, int wire_type) {
  return static_cast<std::uint8_t>(number << 3 | wire_type);
}
constexpr int kFixed64 = 1;
constexpr int kLengthDelimited = 2;

constexpr std::uint8_t kPointBatchKey =
    field_key(proto::CreateFeatureStream::kPointBufferFieldNumber, kLengthDelimited);
constexpr std::uint8_t kPointKey =
    field_key(proto::PointBuffer::kPointsFieldNumber, kLengthDelimited);
constexpr std::uint8_t kIdKey = field_key(proto::PointBuffer::kIdFieldNumber, kLengthDelimited);
constexpr std::uint8_t kXKey = field_key(proto::Point::kXFieldNumber, kFixed64);
constexpr std::uint8_t kYKey = field_key(proto::Point::kYFieldNumber, kFixed64);
constexpr std::uint8_t kZKey = field_key(proto::Point::kZFieldNumber, kFixed64);

// Key and eight bytes per coordinate.
constexpr std::size_t kCoordinateBytes = 9;
// A point's length fits the single byte the writer gives it.
static_assert(3 * kCoordinateBytes < 0x80);

// proto3 leaves out a double whose bits are all zero: +0.0, but not -0.0.
bool left_out(double value) {
  return std::bit_cast<std::uint64_t>(value) == 0;
}

std::size_t point_body_size(const proto::Point& point) {
  return kCoordinateBytes * static_cast<std::size_t>(!left_out(point.x()) + !left_out(point.y()) +
                                                     !left_out(point.z()));
}

std::size_t varint_size(std::uint64_t value) {
  std::size_t size = 1;
  for (; value >= 0x80; value >>= 7) ++size;
  return size;
}

std::uint8_t* write_varint(std::uint64_t value, std::uint8_t* out) {
  for (; value >= 0x80; value >>= 7) *out++ = static_cast<std::uint8_t>(value | 0x80);
  *out++ = static_cast<std::uint8_t>(value);
  return out;
}

std::uint8_t* write_coordinate(std::uint8_t key, double value, std::uint8_t* out) {
  if (left_out(value)) return out;
  auto bits = std::bit_cast<std::uint64_t>(value);
  // Fixed-width fields are little-endian on the wire.
  if constexpr (std::endian::native == std::endian::big) bits = std::byteswap(bits);
  *out = key;
  std::memcpy(out + 1, &bits, sizeof bits);
  return out + kCoordinateBytes;
}

std::uint8_t* write_point(const proto::Point& point, std::uint8_t* out) {
  *out++ = kPointKey;
  std::uint8_t* length = out++;
  std::uint8_t* const body = out;
  out = write_coordinate(kXKey, point.x(), out);
  out = write_coordinate(kYKey, point.y(), out);
  out = write_coordinate(kZKey, point.z(), out);
  *length = static_cast<std::uint8_t>(out - body);
  return out;
}

std::uint8_t* write_bytes_field(std::uint8_t key, const std::string& bytes, std::uint8_t* out) {
  *out++ = key;
  out = write_varint(bytes.size(), out);
  std::memcpy(out, bytes.data(), bytes.size());
  return out + bytes.size();
}

bool has_unknown_fields(const google::protobuf::Message& message) {
  return !message.GetReflection()->GetUnknownFields(message).empty();
}

// Fields in number order: the points, then the id unless it is empty.
std::size_t point_batch_body_size(const proto::PointBuffer& batch) {
  std::size_t size = 0;
  for (const auto& point : batch.points()) size += 2 + point_body_size(point);
  if (const std::size_t id = batch.id().size(); id != 0) size += 1 + varint_size(id) + id;
  return size;
}

std::uint8_t* write_point_batch_body(const proto::PointBuffer& batch, std::uint8_t* out) {
  for (const auto& point : batch.points()) out = write_point(point, out);
  if (!batch.id().empty()) out = write_bytes_field(kIdKey, batch.id(), out);
  return out;
}

}  // namespace

UploadItemWriter::UploadItemWriter(const proto::CreateFeatureStream& item) : item_(item) {
  if (item.has_point_buffer() && !has_unknown_fields(item) &&
      !has_unknown_fields(item.point_buffer())) {
    point_batch_body_ = point_batch_body_size(item.point_buffer());
    size_ = 1 + varint_size(*point_batch_body_) + *point_batch_body_;
  } else {
    size_ = item.ByteSizeLong();
  }
}

std::uint8_t* UploadItemWriter::write(std::uint8_t* out) const {
  if (!point_batch_body_) return item_.SerializeWithCachedSizesToArray(out);
  *out++ = kPointBatchKey;
  out = write_varint(*point_batch_body_, out);
  return write_point_batch_body(item_.point_buffer(), out);
}

}  // namespace kel_network
