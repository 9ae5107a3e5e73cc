// The mechanism every reader program shares, through a reader program made of it alone: what a
// reader is handed, the limits the kernel holds it to and what its reaping tells; and descriptors
// passed through a reader's socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <vector>

#include "kel_parsers/lib/descriptor.hpp"
#include "kel_testing/child_processes.hpp"
#include "probe_protocol.hpp"
#include "reader_process/child_end.hpp"
#include "reader_process/exchange.hpp"
#include "reader_process/fork_servers.hpp"

namespace kel_parsers::reader_process {
namespace {

using Clock = std::chrono::steady_clock;
// Generous: only a stalled machine comes near it, and no test measures it.
constexpr std::chrono::milliseconds kBound{60000};
constexpr std::uint64_t kMemory = std::uint64_t{256} << 20;

// A new in-memory file, and its inode.
std::pair<Descriptor, std::uint64_t> memory_file() {
  Descriptor file(memfd_create("reader-process-test", MFD_CLOEXEC));
  struct stat status {};
  EXPECT_EQ(fstat(file.get(), &status), 0);
  return {std::move(file), status.st_ino};
}

// The descriptors this process holds.
std::size_t descriptors_held() {
  const auto entries = std::filesystem::directory_iterator("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

class ProbeReader : public ::testing::Test {
 protected:
  // A probe reader, greeted, handed `handed`.
  std::optional<StartedReader> start(const ReaderLimits& limits, std::span<const int> handed = {}) {
    auto started = start_reader(KQ_PROBE_READER, probe::kNames, handed, "x.probe", limits, kBound);
    EXPECT_TRUE(started) << started.error().text();
    if (!started) return std::nullopt;
    const auto missing = greeting_missing(started->socket.get(), probe::kNames, kBound);
    EXPECT_FALSE(missing);
    if (missing) (void)end_and_reap(started->pid);
    return missing ? std::nullopt : std::optional(std::move(*started));
  }

  static bool ask(const StartedReader& reader, probe::Ask ask, std::uint64_t value) {
    struct {
      Head head;
      std::uint64_t value;
    } request{{static_cast<std::uint32_t>(ask), sizeof value}, value};
    return transfer(reader.socket.get(), true, std::as_writable_bytes(std::span(&request, 1)),
                    Clock::now() + kBound) == Transfer::done;
  }

  // The reply's body, where one came.
  static std::optional<std::vector<std::byte>> reply(const StartedReader& reader) {
    const auto deadline = Clock::now() + kBound;
    Head head;
    if (transfer(reader.socket.get(), false, std::as_writable_bytes(std::span(&head, 1)),
                 deadline) != Transfer::done) {
      return std::nullopt;
    }
    std::vector<std::byte> body(head.body_bytes);
    if (transfer(reader.socket.get(), false, body, deadline) != Transfer::done) return std::nullopt;
    return body;
  }

  void TearDown() override {
    EXPECT_TRUE(kel_testing::child_processes_named(probe::kNames.program).empty());
  }
};

TEST_F(ProbeReader, HoldsItsSocketAndWhatItWasHandedWhereTheProtocolPutsThemAndNothingElse) {
  for (const std::size_t handed : {0u, 2u}) {
    std::vector<Descriptor> files;
    std::vector<int> numbers;
    std::vector<std::uint64_t> inodes;
    for (std::size_t n = 0; n < handed; ++n) {
      auto [file, inode] = memory_file();
      numbers.push_back(file.get());
      inodes.push_back(inode);
      files.push_back(std::move(file));
    }
    auto reader = start({kMemory}, numbers);
    ASSERT_TRUE(reader) << handed;
    ASSERT_TRUE(ask(*reader, probe::Ask::descriptors, 0));
    const auto body = reply(*reader);
    ASSERT_TRUE(body) << handed;
    std::vector<std::int32_t> expected(4 + handed);
    std::iota(expected.begin(), expected.end(), 0);
    BodyReader fields(*body);
    EXPECT_EQ(fields.take_all<std::int32_t>(expected.size()), expected) << handed;
    EXPECT_EQ(fields.take_all<std::uint64_t>(handed), inodes) << handed;
    EXPECT_TRUE(fields.finished()) << handed;
    EXPECT_TRUE(end_and_reap(reader->pid).reaped);
  }
}

TEST_F(ProbeReader, PastItsProcessorTimeTheKernelEndsItAndItsReapSaysWhatItTook) {
  auto reader = start({kMemory, 1});
  ASSERT_TRUE(reader);
  // It would end itself after 30 s of processor time: only the limit ends it before.
  ASSERT_TRUE(ask(*reader, probe::Ask::spin, 30));
  const Ended ended = wait_and_reap(reader->pid);
  EXPECT_TRUE(ended.reaped);
  EXPECT_EQ(ended.how, " (SIGXCPU)");
  // The kernel counts the limit by the scheduler's clock, the reap's times by its ticks, which
  // fall short of it on a loaded machine (0.87 s of the 1 s seen with every core busy): the reap
  // must say the reader took processor time of the limit's order, not exactly the limit.
  EXPECT_GE(ended.processor_time, std::chrono::milliseconds(500));
  EXPECT_LT(ended.processor_time, std::chrono::seconds(3));
}

TEST_F(ProbeReader, ItsReapSaysTheMostMemoryItHeld) {
  constexpr std::uint64_t kTaken = std::uint64_t{64} << 20;
  auto reader = start({kMemory});
  ASSERT_TRUE(reader);
  ASSERT_TRUE(ask(*reader, probe::Ask::take_memory, kTaken));
  ASSERT_TRUE(reply(*reader));
  const Ended ended = end_and_reap(reader->pid);
  EXPECT_TRUE(ended.reaped);
  EXPECT_EQ(ended.how, " (SIGKILL)");
  EXPECT_GE(ended.peak_resident_bytes, kTaken);
}

TEST(ReaderExchange, DescriptorsComeWithTheirBytesAndMoreThanAllowedAreClosedAndRefused) {
  struct Case {
    std::size_t sent;
    std::size_t most;
    Transfer got;
  };
  for (const Case c : {Case{0, 0, Transfer::done}, Case{2, 2, Transfer::done},
                       Case{3, 2, Transfer::closed}, Case{1, 0, Transfer::closed}}) {
    int ends[2] = {-1, -1};
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const Descriptor sender(ends[0]);
    const Descriptor receiver(ends[1]);
    std::vector<Descriptor> files;
    std::vector<int> numbers;
    std::vector<std::uint64_t> inodes;
    for (std::size_t n = 0; n < c.sent; ++n) {
      auto [file, inode] = memory_file();
      numbers.push_back(file.get());
      inodes.push_back(inode);
      files.push_back(std::move(file));
    }
    const std::uint64_t message = 0x0123456789abcdef;
    const auto deadline = Clock::now() + kBound;
    ASSERT_EQ(
        send_descriptors(sender.get(), std::as_bytes(std::span(&message, 1)), numbers, deadline),
        Transfer::done);
    files.clear();
    const std::size_t held_before = descriptors_held();
    std::uint64_t got = 0;
    std::vector<Descriptor> received;
    EXPECT_EQ(receive_descriptors(receiver.get(), std::as_writable_bytes(std::span(&got, 1)),
                                  received, c.most, deadline),
              c.got)
        << c.sent << " sent, " << c.most << " allowed";
    if (c.got == Transfer::done) {
      EXPECT_EQ(got, message);
      std::vector<std::uint64_t> received_inodes;
      for (const Descriptor& file : received) {
        struct stat status {};
        EXPECT_EQ(fstat(file.get(), &status), 0);
        received_inodes.push_back(status.st_ino);
        EXPECT_EQ(fcntl(file.get(), F_GETFD), FD_CLOEXEC);
      }
      EXPECT_EQ(received_inodes, inodes);
      EXPECT_EQ(descriptors_held(), held_before + c.sent);
    } else {
      // Every one that came is closed again.
      EXPECT_TRUE(received.empty());
      EXPECT_EQ(descriptors_held(), held_before) << c.sent << " sent, " << c.most << " allowed";
    }
  }
}

}  // namespace
}  // namespace kel_parsers::reader_process
