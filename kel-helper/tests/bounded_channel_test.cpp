// The bounded channel: order, back-pressure, closing by the last sender, and sends that fail at
// once when the receiver is gone.
#include "kel_helper/bounded_channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kel_helper {
namespace {

// Checks the channel from both ends, on one thread and across several. Blocking is shown in two
// steps: a 20 ms wait that must time out, then, after the action that should release the call, a
// wait that must end within kBound. That bound is generous so that a slow machine does not fail
// the test.
constexpr auto kBound = std::chrono::seconds(60);

TEST(BoundedChannel, DeliversInSendOrderAndEndsWhenTheLastSenderIsReleased) {
  auto [sender, receiver] = make_bounded_channel<int>(4);
  {
    auto copy = sender;
    ASSERT_TRUE(sender.send(1));
    ASSERT_TRUE(copy.send(2));
    ASSERT_TRUE(sender.send(3));
  }
  // One sender is still alive: the queue is drained, then nothing is pending.
  EXPECT_EQ(receiver.receive(), 1);
  EXPECT_EQ(receiver.try_receive(), 2);
  EXPECT_EQ(receiver.receive(), 3);
  // Empty here means only that nothing is queued, as `sender` still lives; receive() would wait
  // instead.
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
  { auto released = std::move(sender); }
  // The moved-to sender died at its closing brace, so the same empty result now marks the end of
  // the channel.
  EXPECT_EQ(receiver.receive(), std::nullopt);
}

TEST(BoundedChannel, AFullChannelHoldsTheSenderUntilTheReceiverTakesAnItem) {
  auto [sender, receiver] = make_bounded_channel<int>(2);
  ASSERT_TRUE(sender.send(1));
  ASSERT_TRUE(sender.send(2));
  // The channel holds two items, so this third send has to wait on its own thread.
  auto third = std::async(std::launch::async, [&sender] { return sender.send(3).has_value(); });
  EXPECT_EQ(third.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  EXPECT_EQ(receiver.receive(), 1);
  ASSERT_EQ(third.wait_for(kBound), std::future_status::ready);
  EXPECT_TRUE(third.get());
  // Item 3 went in only after 1 was taken, and it still comes out behind 2.
  EXPECT_EQ(receiver.receive(), 2);
  EXPECT_EQ(receiver.receive(), 3);
}

TEST(BoundedChannel, SendsFailAtOnceAndHandTheItemBackWhenTheReceiverIsGone) {
  auto [sender, receiver] = make_bounded_channel<std::unique_ptr<std::string>>(1);
  // Fills the single slot, so the next send has to wait.
  ASSERT_TRUE(sender.send(std::make_unique<std::string>("queued")));
  // A sender waiting on the full channel is released by the receiver's end.
  auto waiting = std::async(std::launch::async, [&sender] {
    auto result = sender.send(std::make_unique<std::string>("waiting"));
    // Success would give an empty string, so reading "waiting" below proves that the send failed
    // and returned the item itself.
    return result ? std::string() : *result.error();
  });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  { auto gone = std::move(receiver); }
  ASSERT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(waiting.get(), "waiting");
  EXPECT_FALSE(sender.is_open());
  auto later = sender.send(std::make_unique<std::string>("later"));
  ASSERT_FALSE(later);
  // The item was moved into send, and the error gives its ownership back to the caller.
  EXPECT_EQ(*later.error(), "later");
}

TEST(BoundedChannel, CloseWakesAWaitingReceiverAndDiscardsTheQueue) {
  auto [sender, receiver] = make_bounded_channel<int>(3);
  auto waiting = std::async(std::launch::async, [&receiver] { return receiver.receive(); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  receiver.close();
  ASSERT_EQ(waiting.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(waiting.get(), std::nullopt);
  // Sending fails after close() even though the receiver object still exists and the queue has
  // room.
  EXPECT_FALSE(sender.send(7));
  EXPECT_EQ(receiver.try_receive(), std::nullopt);
}

TEST(BoundedChannel, ManySendersOnManyThreadsDeliverEveryItemOnce) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 1000;
  // Eight slots for 4000 items make it likely that senders meet a full channel and have to wait
  // for the receiver.
  auto [sender, receiver] = make_bounded_channel<int>(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([copy = sender, t]() mutable {
      // Each value encodes its thread and position: t = 2, i = 5 sends 2005, and 2005 / 1000 below
      // gives back thread 2.
      for (int i = 0; i < kPerThread; ++i) EXPECT_TRUE(copy.send(t * kPerThread + i));
    });
  }
  { auto released = std::move(sender); }
  std::vector<int> last(kThreads, -1);
  int count = 0;
  // Ends only once the original sender and the copy held by each thread are released.
  while (auto item = receiver.receive()) {
    const int thread = *item / kPerThread;
    // Starting `last` at -1 lets thread 0's first item, 0, pass the strict comparison; a repeated
    // item would fail it.
    EXPECT_GT(*item, last[thread]);  // each sender's order is kept
    last[thread] = *item;
    ++count;
  }
  // Joining before draining would hang, with senders stuck on a full channel that nobody empties.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(count, kThreads * kPerThread);
}

}  // namespace
}  // namespace kel_helper
