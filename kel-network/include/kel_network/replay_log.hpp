// The messages of a streamed request, kept so that the request can be sent again after an
// "Invalid session" refusal. Only the first 1,000,000 bytes of a request are kept: once a message
// takes the total past that, everything kept is dropped and the request can no longer be resent;
// the call then ends with RESOURCE_EXHAUSTED "Buffer contains to main items"
// (replay_impossible_status in call_status.hpp).
//
// Use with a CallRunner that resends: the first attempt records every message before it writes
// it; the gate returns replay_impossible_status() when `can_replay()` is false (after
// `note_replay_impossible()`); the resend writes `messages()` in order, then goes on with the
// messages not yet written.
#pragma once

#include <cstddef>
#include <kel_helper/tracing.hpp>
#include <string_view>
#include <utility>
#include <vector>

namespace kel_network {

// Exactly this many bytes, not 1 MiB.
inline constexpr std::size_t kReplayLimitBytes = 1'000'000;
// Each message of a gRPC stream travels behind a five-byte frame header.
inline constexpr std::size_t kFrameHeaderBytes = 5;
// The events belong to the API client's resend, whose target they carry.
inline constexpr std::string_view kReplayTraceTarget = "kel3_api::retry_helper";

template <class Message>
class ReplayLog {
 public:
  explicit ReplayLog(std::size_t limit_bytes = kReplayLimitBytes) : remaining_(limit_bytes + 1) {}

  // Keeps a copy of a message the first attempt sends, while the request stays within the limit.
  void record(const Message& message) {
    if (remaining_ != 0 && admit(message.ByteSizeLong(), [](Message&&) {})) {
      messages_.push_back(message);
    }
  }

  // The same without a copy: keeps the message itself. Every message the log does not keep (this
  // one past the limit, or all kept so far when this one takes the request past it) goes to
  // `release`, in the order they were recorded.
  template <class Release>
  void record(Message&& message, Release&& release) {
    if (remaining_ != 0 && admit(message.ByteSizeLong(), release)) {
      messages_.push_back(std::move(message));
      return;
    }
    release(std::move(message));
  }

  // Hands every kept message to `release`; the request can no longer be replayed.
  template <class Release>
  void release_all(Release&& release) {
    remaining_ = 0;
    kept_bytes_ = 0;
    for (auto& message : messages_) release(std::move(message));
    std::vector<Message>().swap(messages_);
  }

  // False once the request has outgrown the limit.
  [[nodiscard]] bool can_replay() const { return remaining_ != 0; }

  // The kept messages in the order they were sent; empty once the limit was passed.
  [[nodiscard]] const std::vector<Message>& messages() const { return messages_; }
  [[nodiscard]] std::size_t kept_bytes() const { return kept_bytes_; }

 private:
  // Counts a message of `message_size` bytes in; true when it is to be kept.
  template <class Release>
  bool admit(std::size_t message_size, Release&& release) {
    const std::size_t size = message_size + kFrameHeaderBytes;
    if (size < remaining_) {
      remaining_ -= size;
      kept_bytes_ += size;
      return true;
    }
    if (!messages_.empty()) {
      kel_helper::tracing::event(kel_helper::tracing::Level::debug, kReplayTraceTarget,
                                 "Buffered maximum capacity, discarding buffer");
    }
    release_all(release);
    return false;
  }

  std::size_t remaining_;
  std::size_t kept_bytes_ = 0;
  std::vector<Message> messages_;
};

// Tells the trace why no resend happens.
inline void note_replay_impossible() {
  kel_helper::tracing::event(kel_helper::tracing::Level::trace, kReplayTraceTarget,
                             "Cannot replay buffered body, maximum buffer length reached");
}

}  // namespace kel_network
