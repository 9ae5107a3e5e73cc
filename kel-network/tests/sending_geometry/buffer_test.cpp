// The batching of geometry items: full batches of 4096 while pushing, the rest at flush, ids per
// buffer, and sends that fail at once with the call's reason once the create call has ended.
#include "kel_network/sending_geometry/buffer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sequence_support.hpp"

namespace kel_network::sending_geometry {
namespace {

using namespace test_support;
using testing::ElementsAreArray;

constexpr PartId kId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// One row of the table. The numbers must satisfy pushes = 4096 * batches_while_pushing +
// remainder_at_flush.
struct Boundary {
  std::size_t pushes;
  std::size_t batches_while_pushing;  // each of 4096 items
  std::size_t remainder_at_flush;     // 0: no message
};

// 4095, 4096 and 4097 surround the moment a batch is sent. 8192 shows that the second batch starts
// from an empty buffer, and 0 shows that flushing an unused buffer sends nothing.
constexpr Boundary kBoundaries[] = {
    {0, 0, 0}, {1, 0, 1}, {4095, 0, 4095}, {4096, 1, 0}, {4097, 1, 1}, {8192, 2, 0},
};

// Runs every row with a fresh channel and buffer. make builds the item for an index, and expected
// is the kind of message that this item type must arrive as.
template <typename Item>
void check_boundaries(Item (*make)(std::size_t), Case expected) {
  for (const auto& boundary : kBoundaries) {
    SCOPED_TRACE(boundary.pushes);
    DrainedChannel drained;
    GeometryBuffer<Item> buffer(BatchTarget{kId, proto::NodeFlags}, drained.channel.sink);
    for (std::size_t i = 0; i < boundary.pushes; ++i) {
      auto id = buffer.push(make(i));
      ASSERT_TRUE(id);
      // Ids start at 0 and continue across batches: with 4097 pushes the last id is 4096, although
      // the first batch has already been sent.
      ASSERT_EQ(*id, i);
    }
    // take also empties the channel, so the second take below sees only what the flush sent.
    EXPECT_EQ(drained.take().size(), boundary.batches_while_pushing);
    // flush is called on an rvalue because it ends the use of the buffer. It succeeds even when
    // nothing is left to send.
    ASSERT_TRUE(std::move(buffer).flush());
    const auto rest = drained.take();
    if (boundary.remainder_at_flush == 0) {
      EXPECT_TRUE(rest.empty());
    } else {
      EXPECT_THAT(entries(rest), ElementsAreArray({Entry{expected, boundary.remainder_at_flush}}));
      EXPECT_EQ(message_id(rest.front()), uuid_bytes(kId));
    }
  }
}

TEST(GeometryBuffer, SendsFullBatchesWhilePushingAndTheRestAtFlush) {
  // The item type is spelled out because it cannot be deduced from a lambda; once it is given, the
  // lambda converts to the function pointer that the helper takes.
  check_boundaries<kel_geometry::Point>(
      [](std::size_t i) {
        return kel_geometry::Point{double(i), 0, 0};
      },
      kPoints);
  check_boundaries<SegmentIndices>(
      [](std::size_t i) {
        return SegmentIndices{i, i + 1};
      },
      kPrimitives);
  check_boundaries<std::uint8_t>([](std::size_t i) { return std::uint8_t(i); }, kFlags);
  check_boundaries<kel_geometry::CellFace>(
      [](std::size_t i) {
        return kel_geometry::CellFace{kel_geometry::FaceOrientation::VMinus, i};
      },
      kCellFaces);
}

TEST(GeometryBuffer, ABatchCarriesItsItemsInPushOrderWithThePartIdAndFlagKind) {
  DrainedChannel drained;
  GeometryBuffer<std::uint8_t> flags(BatchTarget{kId, proto::RegionFlags}, drained.channel.sink);
  std::uint64_t last = 0;
  // Exactly one full batch, so it goes out without a flush. Counting modulo 251 makes position 300
  // hold 49, while an index merely cut to a byte would give 44, so a shifted or reordered batch
  // shows up.
  for (std::size_t i = 0; i < kBatchSize; ++i) last = flags.push(std::uint8_t(i % 251)).value();
  EXPECT_EQ(last, 4095u);
  const auto sent = drained.take();
  ASSERT_EQ(sent.size(), 1u);
  const auto& batch = sent.front().flags_buffer();
  EXPECT_EQ(batch.flag_kind(), proto::RegionFlags);
  EXPECT_EQ(batch.id(), uuid_bytes(kId));
  EXPECT_EQ(static_cast<std::uint8_t>(batch.flag_data()[300]), 300 % 251);
}

TEST(GeometryBuffer, CellFaceBatchesNameTheirSplitFace) {
  DrainedChannel drained;
  // The third value is the number of the split face, which must reach the batch message unchanged
  // alongside the faces themselves.
  GeometryBuffer<kel_geometry::CellFace> faces(BatchTarget{kId, proto::Other, 2},
                                               drained.channel.sink);
  ASSERT_TRUE(faces.push({kel_geometry::FaceOrientation::WMinus, 77}));
  ASSERT_TRUE(std::move(faces).flush(kFailedToSendToBuffer));
  const auto sent = drained.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front().cell_faces_buffer().face_number(), 2u);
  EXPECT_EQ(sent.front().cell_faces_buffer().cell_faces(0).cell_index(), 77u);
  EXPECT_EQ(sent.front().cell_faces_buffer().cell_faces(0).face_orientation(), proto::WMinus);
}

// The expected texts for one way a call can end. Without a reason, push and flush each have their
// own wording; with a reason, both must report that reason.
struct ClosedSend {
  const char* name;
  bool call_left_a_reason;
  const char* push_text;
  const char* flush_text;
};

TEST(GeometryBuffer, SendsIntoAnEndedCallFailAtOnceWithTheCallsReason) {
  const ClosedSend cases[] = {
      {"without reason", false, "send failed because receiver is gone",
       "Failed to send to channel"},
      {"with reason", true, "status: Aborted, message: \"ended\"",
       "status: Aborted, message: \"ended\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto channel = make_upload_channel(4);
    // The reason is stored before the receiver closes, so it is already there when a send finds
    // the channel closed.
    if (c.call_left_a_reason) channel.end_reason->set("status: Aborted, message: \"ended\"");
    channel.receiver.close();
    GeometryBuffer<kel_geometry::Point> points(BatchTarget{kId}, channel.sink);
    // The first 4095 pushes only fill the buffer and succeed although the call has ended. The next
    // one completes the batch, tries to send it and is the first to notice.
    for (std::size_t i = 0; i + 1 < kBatchSize; ++i) ASSERT_TRUE(points.push({}));
    auto full = points.push({});
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().text(), c.push_text);
    // A push after the failed send only buffers again. It also makes sure that flush has an item
    // to send, since flushing an empty buffer would succeed and hide the error expected below.
    ASSERT_TRUE(points.push({}));
    auto flushed = std::move(points).flush();
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error().text(), c.flush_text);
  }
}

}  // namespace
}  // namespace kel_network::sending_geometry
