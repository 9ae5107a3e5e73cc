// The heights of one voxet part, sent in batches of 512 while they are pushed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "kel_network/sending_geometry/upload_sink.hpp"

namespace kel_network::sending_geometry {

inline constexpr std::size_t kElevationBatchSize = 512;

class ElevationBuffer {
 public:
  ElevationBuffer(const PartId& id, UploadSink sink);

  // The height's id, from 0; a missing height goes out as 0.0 with its flag 1. The push that
  // completes a batch sends it before returning.
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push(std::optional<double> height);
  // The rest as one message (nothing when empty); releases the buffer and its channel handle.
  [[nodiscard]] std::expected<void, ErrorReport> flush() &&;

 private:
  [[nodiscard]] UploadMessage make_message(const UploadSink& sink) const;

  PartId id_;
  std::uint64_t next_id_ = 0;
  std::vector<std::uint8_t> missing_;
  std::vector<double> heights_;
  UploadSink sink_;
};

}  // namespace kel_network::sending_geometry
