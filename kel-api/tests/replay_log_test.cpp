#include "kel_api/replay_log.hpp"

#include <gtest/gtest.h>

#include "kel_upload_stream.pb.h"

namespace kel3_api::retry_helper {
namespace {

// A footer whose id makes the framed message exactly `framed_size` bytes long.
proto::CreateFeatureStream message_of(std::size_t framed_size) {
  proto::CreateFeatureStream message;
  std::size_t id_size = framed_size - kFrameHeaderBytes - 8;
  message.mutable_footer()->set_id(std::string(id_size, 'x'));
  while (message.ByteSizeLong() + kFrameHeaderBytes < framed_size) {
    message.mutable_footer()->set_id(std::string(++id_size, 'x'));
  }
  EXPECT_EQ(message.ByteSizeLong() + kFrameHeaderBytes, framed_size);
  return message;
}

TEST(ReplayLog, KeepsARequestOfExactlyTheLimitInOrder) {
  ReplayLog<proto::CreateFeatureStream> log;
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
  log.record(message_of(1'000'001));
  EXPECT_FALSE(log.can_replay());
  EXPECT_TRUE(capture.events().empty());
}

}  // namespace
}  // namespace kel3_api::retry_helper
