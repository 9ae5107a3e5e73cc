// The batcher of one item type of one geometry part: numbers every pushed item and sends every
// 4096 of them as one upload message; what is left goes out in one message at flush.
//
// Points, segments, triangles, tetrahedra, flag bytes, split nodes and cell faces all pass
// through this one mechanism; only the message a batch becomes differs per item type.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <kel_geometry/cell_faces.hpp>
#include <kel_geometry/records.hpp>
#include <kel_helper/tracing.hpp>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kel_network/sending_geometry/upload_sink.hpp"

namespace kel_network::sending_geometry {

// Items per upload message for every item type but elevation values.
inline constexpr std::size_t kBatchSize = 4096;

using SegmentIndices = std::array<std::uint64_t, 2>;
using TriangleIndices = std::array<std::uint64_t, 3>;
using TetrahedronIndices = std::array<std::uint64_t, 4>;

// What every batch of a buffer carries besides its items.
struct BatchTarget {
  PartId id{};
  proto::FlagKind flag_kind = proto::Other;  // flag bytes only
  std::uint64_t face_number = 0;             // cell faces only: the split face's position
};

// The batch's message, built into one the sink's create call has handed back when one waits.
[[nodiscard]] UploadMessage make_batch(const BatchTarget& target,
                                       std::span<const kel_geometry::Point> items,
                                       const UploadSink& sink);
[[nodiscard]] UploadMessage make_batch(const BatchTarget& target,
                                       std::span<const SegmentIndices> items,
                                       const UploadSink& sink);
[[nodiscard]] UploadMessage make_batch(const BatchTarget& target,
                                       std::span<const TriangleIndices> items,
                                       const UploadSink& sink);
[[nodiscard]] UploadMessage make_batch(const BatchTarget& target,
                                       std::span<const TetrahedronIndices> items,
                                       const UploadSink& sink);
[[nodiscard]] UploadMessage make_batch(const BatchTarget& target,
                                       std::span<const std::uint8_t> items, const UploadSink& sink);
[[nodiscard]] UploadMessage make_batch(const BatchTarget& target,
                                       std::span<const kel_geometry::IndexedSplitNode> items,
                                       const UploadSink& sink);
[[nodiscard]] UploadMessage make_batch(const BatchTarget& target,
                                       std::span<const kel_geometry::CellFace> items,
                                       const UploadSink& sink);

// Room reserved at creation: about 4 KB of items, so a part that holds few items stays small.
template <typename Item>
inline constexpr std::size_t kInitialRoom = 4096 / sizeof(Item);
template <>
inline constexpr std::size_t kInitialRoom<kel_geometry::IndexedSplitNode> = 102;

template <typename Item>
class GeometryBuffer {
 public:
  GeometryBuffer(BatchTarget target, UploadSink sink)
      : target_(std::move(target)), sink_(std::move(sink)) {
    items_.reserve(kInitialRoom<Item>);
  }

  // The item's id, counted from 0 per buffer. The push that completes a batch sends it before
  // it returns, waiting while the upload channel is full.
  [[nodiscard]] std::expected<std::uint64_t, ErrorReport> push(const Item& item) {
    const std::uint64_t id = next_id_++;
    items_.push_back(item);
    if (items_.size() < kBatchSize) return id;
    auto message = make_batch(target_, std::span<const Item>(items_), sink_);
    items_.clear();  // keeps the room of a full batch
    if (auto sent = sink_.send(std::move(message), kReceiverGone); !sent) {
      return std::unexpected(std::move(sent.error()));
    }
    return id;
  }

  [[nodiscard]] std::uint64_t next_id() const { return next_id_; }
  [[nodiscard]] std::size_t held() const { return items_.size(); }

  // Sends what is held as one message (nothing when empty) and releases the buffer with its
  // handle on the channel.
  [[nodiscard]] std::expected<void, ErrorReport> flush(
      std::string_view fallback = kFailedToSendToChannel) && {
    kel_helper::tracing::Span span("flush");
    auto items = std::move(items_);
    UploadSink sink = std::move(sink_);
    if (items.empty()) return {};
    return sink.send(make_batch(target_, std::span<const Item>(items), sink), fallback);
  }

 private:
  BatchTarget target_;
  UploadSink sink_;
  std::uint64_t next_id_ = 0;
  std::vector<Item> items_;
};

}  // namespace kel_network::sending_geometry
