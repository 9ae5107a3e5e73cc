/*
 * Checks how a replay log keeps the messages of a streamed request for sending again, up to
 * 1,000,000 bytes counted with their frame headers. Messages go in through record, and can_replay,
 * kept_bytes and messages show what is held. Once the limit is passed the log stays empty and
 * cannot replay. With a release callback, messages the log does not keep are handed back to the
 * caller. message_of builds messages of an exact framed size, so the tests can meet the limit to
 * the byte.
 */
#include "kel_api/replay_log.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kel_upload_stream.pb.h"

namespace kel3_api::retry_helper {
namespace {

// A footer whose id makes the framed message exactly `framed_size` bytes long.
proto::CreateFeatureStream message_of(std::size_t framed_size) {
  proto::CreateFeatureStream message;
  // Sets 8 bytes aside for tags and lengths. Short ids have shorter length varints, so the loop
  // below adds the bytes still lacking. framed_size must be at least kFrameHeaderBytes + 8, or the
  // unsigned subtraction wraps.
  std::size_t id_size = framed_size - kFrameHeaderBytes - 8;
  message.mutable_footer()->set_id(std::string(id_size, 'x'));
  while (message.ByteSizeLong() + kFrameHeaderBytes < framed_size) {
    message.mutable_footer()->set_id(std::string(++id_size, 'x'));
  }
  // One more id byte can also lengthen a length varint and step over the target, which this check
  // would show.
  EXPECT_EQ(message.ByteSizeLong() + kFrameHeaderBytes, framed_size);
  return message;
}

TEST(ReplayLog, KeepsARequestOfExactlyTheLimitInOrder) {
  ReplayLog<proto::CreateFeatureStream> log;
  // 4 * 250,000 is exactly 1,000,000, so the limit itself still fits.
  for (int i = 0; i < 4; ++i) log.record(message_of(250'000));
  EXPECT_TRUE(log.can_replay());
  EXPECT_EQ(log.kept_bytes(), 1'000'000u);
  EXPECT_EQ(log.messages().size(), 4u);
}

TEST(ReplayLog, OneByteMoreDropsEverythingForGood) {
  kel_helper::tracing::ScopedCapture capture;
  ReplayLog<proto::CreateFeatureStream> log;
  for (int i = 0; i < 4; ++i) log.record(message_of(250'000));
  log.record(message_of(20));
  // Would fit an emptied log, but must neither start keeping again nor report a second discard.
  log.record(message_of(20));
  EXPECT_FALSE(log.can_replay());
  EXPECT_TRUE(log.messages().empty());
  std::size_t discards = 0;
  for (const auto& event : capture.events()) {
    discards += event.message == "Buffered maximum capacity, discarding buffer";
  }
  EXPECT_EQ(discards, 1u);
}

TEST(ReplayLog, ASingleOversizedMessageEndsKeepingWithoutDiscarding) {
  kel_helper::tracing::ScopedCapture capture;
  ReplayLog<proto::CreateFeatureStream> log;
  // Nothing was kept before this message, so there is no buffer to discard and no event to log.
  log.record(message_of(1'000'001));
  EXPECT_FALSE(log.can_replay());
  EXPECT_TRUE(capture.events().empty());
}

// The create call hands its messages over instead of copying them; whatever the log does not
// keep comes back out, in order, for reuse.
TEST(ReplayLog, KeepsHandedOverMessagesAndGivesBackWhatItDoesNotKeep) {
  std::vector<std::size_t> released;
  const auto release = [&](proto::CreateFeatureStream&& message) {
    released.push_back(message.ByteSizeLong() + kFrameHeaderBytes);
  };
  ReplayLog<proto::CreateFeatureStream> log;
  for (std::size_t size : {400'000, 600'000}) log.record(message_of(size), release);
  EXPECT_TRUE(released.empty());
  EXPECT_EQ(log.kept_bytes(), 1'000'000u);
  ASSERT_EQ(log.messages().size(), 2u);
  EXPECT_EQ(log.messages()[1].ByteSizeLong() + kFrameHeaderBytes, 600'000u);

  log.record(message_of(20), release);
  EXPECT_FALSE(log.can_replay());
  EXPECT_TRUE(log.messages().empty());
  // The message that passes the limit comes out last, after the kept ones in their recorded order.
  EXPECT_EQ(released, (std::vector<std::size_t>{400'000, 600'000, 20}));
  log.record(message_of(30), release);
  EXPECT_EQ(released.back(), 30u);

  ReplayLog<proto::CreateFeatureStream> ended;
  ended.record(message_of(50), release);
  // Ends a log that is still far below the limit: its message is handed back and replay is over.
  ended.release_all(release);
  EXPECT_EQ(released.back(), 50u);
  EXPECT_FALSE(ended.can_replay());
  EXPECT_TRUE(ended.messages().empty());
}

}  // namespace
}  // namespace kel3_api::retry_helper
