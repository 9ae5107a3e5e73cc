// The bytes of an upload stream item as the create call sends them.
//
// Point batches, the bulk of most uploads, are written by our own writer; every other item by
// protobuf's generated serializer. A batch of 4096 points is 4096 point sub-messages: the generic
// serializer (a size pass, then a write pass, each calling into every sub-message) takes about
// eight times as long over them as a float property batch of the same length takes to be built
// and written, and about three times as long as the point writer. The point writer reads the
// coordinates straight from the point sub-messages and writes exactly protobuf's bytes: fields in
// number order, a coordinate whose bits are all zero (+0.0) left out, -0.0 written. The tests
// hold it to protobuf's serializer byte for byte.
//
// Point sub-messages are only ever filled from coordinates here, never parsed, so they carry no
// fields beyond x, y and z; an item or point batch that carries unknown fields goes to protobuf.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "kel_upload_stream.pb.h"

namespace kel_network {

// One item measured for writing: construct on the finished item, make room for size() bytes,
// then write. The item must stay unchanged in between (protobuf's writer reuses the sizes its
// size pass stored in the item).
class UploadItemWriter {
 public:
  explicit UploadItemWriter(const proto::CreateFeatureStream& item);

  [[nodiscard]] std::size_t size() const { return size_; }

  // Writes the size() bytes to `out` and returns their end.
  std::uint8_t* write(std::uint8_t* out) const;

 private:
  const proto::CreateFeatureStream& item_;
  // Set when the point writer writes the item: the size of the point batch's own fields.
  std::optional<std::size_t> point_batch_body_;
  std::size_t size_ = 0;
};

}  // namespace kel_network
