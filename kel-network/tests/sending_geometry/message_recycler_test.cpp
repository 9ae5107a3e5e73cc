// Written upload messages handed back for reuse: only to batches of their own kind, a bounded
// few of them, and built into again by the senders with the bytes of a fresh message.
#include "kel_network/sending_geometry/message_recycler.hpp"

#include <gtest/gtest.h>

#include "kel_network/sending_geometry/buffer.hpp"
#include "kel_network/sending_geometry/property.hpp"

namespace kel_network::sending_geometry {
namespace {

constexpr PartId kRecycledId = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

UploadMessage point_batch(double x, std::size_t count = 3) {
  const std::vector<kel_geometry::Point> points(count, kel_geometry::Point{x, 1.0, 2.0});
  return make_point_buffer_msg(kRecycledId, points);
}

// The x of the batch's first point; none for a message without points.
std::optional<double> first_x(const UploadMessage& message) {
  if (message.point_buffer().points_size() == 0) return std::nullopt;
  return message.point_buffer().points(0).x();
}

TEST(MessageRecycler, HandsOutOnlyMessagesOfTheKindAsked) {
  MessageRecycler recycler;
  const std::uint8_t missing[] = {0};
  const std::int64_t ints[] = {4};
  const double floats[] = {4.0};
  recycler.give_back(point_batch(1.0));
  recycler.give_back(make_property_buffer(kRecycledId, missing, std::span(ints)));
  recycler.give_back(make_property_buffer(kRecycledId, missing, std::span(floats)));

  const BatchKind float_batch{UploadMessage::kPropertyBuffer, proto::PropertyBuffer::kFloats};
  EXPECT_TRUE(recycler.take(float_batch).property_buffer().has_floats());
  EXPECT_EQ(recycler.take(float_batch).msg_case(), UploadMessage::MSG_NOT_SET);
  EXPECT_EQ(recycler.take({UploadMessage::kPrimitiveBuffer}).msg_case(),
            UploadMessage::MSG_NOT_SET);
  EXPECT_EQ(first_x(recycler.take({UploadMessage::kPointBuffer})), 1.0);
  EXPECT_EQ(recycler.waiting(), 1u);
}

TEST(MessageRecycler, KeepsTheNewestFewBatchesOfBoundedSizeOnly) {
  MessageRecycler recycler;
  for (int i = 0; i < 10; ++i) recycler.give_back(point_batch(double(i)));
  recycler.give_back(make_footer_msg(uuid_bytes(kRecycledId)));
  UploadMessage header;
  header.mutable_header()->set_name("x");
  recycler.give_back(std::move(header));
  // Strings and vectors can make a batch of any size.
  const std::vector<std::string> texts(2, std::string(1 << 20, 't'));
  const std::vector<std::vector<double>> vectors(2, std::vector<double>(1 << 17, 0.5));
  const std::uint8_t missing[] = {0, 0};
  recycler.give_back(make_property_buffer(kRecycledId, missing, std::span(texts)));
  recycler.give_back(make_property_buffer(kRecycledId, missing, std::span(vectors)));
  ASSERT_EQ(recycler.waiting(), kRecycledMessages);

  // The most recently written first; the two oldest were let go.
  for (int i = 9; i >= 10 - int(kRecycledMessages); --i) {
    EXPECT_EQ(first_x(recycler.take({UploadMessage::kPointBuffer})), i);
  }
  EXPECT_EQ(recycler.waiting(), 0u);
}

// The create call hands a written batch back; the next full batch of the same buffer is built
// into it, point for point, and goes out with the bytes of a fresh message.
TEST(MessageRecycler, TheNextBatchOfABufferIsBuiltIntoAWrittenOne) {
  auto recycler = std::make_shared<MessageRecycler>();
  auto channel = make_upload_channel(16, recycler);
  GeometryBuffer<kel_geometry::Point> buffer(BatchTarget{kRecycledId}, channel.sink);
  std::vector<kel_geometry::Point> second;
  for (std::size_t i = 0; i < 2 * kBatchSize; ++i) {
    const kel_geometry::Point point{double(i), -double(i), i % 3 == 0 ? 0.0 : 0.5};
    if (i >= kBatchSize) second.push_back(point);
    ASSERT_TRUE(buffer.push(point));
    if (i + 1 != kBatchSize) continue;
    auto first = channel.receiver.try_receive();
    ASSERT_TRUE(first);
    recycler->give_back(std::move(*first));
  }
  EXPECT_EQ(recycler->waiting(), 0u);
  auto reused = channel.receiver.try_receive();
  ASSERT_TRUE(reused);
  EXPECT_EQ(reused->SerializeAsString(),
            make_point_buffer_msg(kRecycledId, second).SerializeAsString());

  // A property batch is built into one of its own value type and numbered again.
  PropertyBuffer depths(kel_geometry::PropertyType::Float64, kRecycledId, channel.sink);
  for (std::size_t i = 0; i < 2 * kBatchSize; ++i) {
    ASSERT_TRUE(depths.add(kel_geometry::property_value_float64(double(i)), 2));
    if (i + 1 != kBatchSize) continue;
    auto first = channel.receiver.try_receive();
    ASSERT_TRUE(first);
    recycler->give_back(std::move(*first));
  }
  EXPECT_EQ(recycler->waiting(), 0u);
  auto numbered = channel.receiver.try_receive();
  ASSERT_TRUE(numbered);
  EXPECT_EQ(numbered->property_buffer().property_number(), 2u);
  EXPECT_EQ(numbered->property_buffer().floats().floats(0), double(kBatchSize));
  EXPECT_EQ(numbered->property_buffer().floats().floats_size(), int(kBatchSize));
}

}  // namespace
}  // namespace kel_network::sending_geometry
