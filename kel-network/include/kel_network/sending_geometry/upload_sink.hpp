// The upload channel of one create call and the sending end every part writes through.
//
// A send that finds the create call ended fails at once with the call's own reason (the server's
// status or error), so the reader stops with the text the server gave, not with a channel text.
#pragma once

#include <cstddef>
#include <expected>
#include <kel_geometry/error.hpp>
#include <kel_helper/bounded_channel.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kel_network/sending_geometry/message_recycler.hpp"
#include "kel_network/stream_messages.hpp"
#include "kel_upload_stream.pb.h"

namespace kel_network::sending_geometry {

using kel_geometry::ErrorReport;

// Messages queued between the reader and the create call before the reader waits.
inline constexpr std::size_t kUploadChannelCapacity = 200;

// What a failed send reports when the call's reason is not known: the header of a part, a full
// batch sent by a push, and the remainders and footers sent at a flush.
inline constexpr std::string_view kChannelShouldBeOpen = "Channel should be open";
inline constexpr std::string_view kReceiverGone = "send failed because receiver is gone";
inline constexpr std::string_view kFailedToSendToChannel = "Failed to send to channel";
inline constexpr std::string_view kFailedToSendToBuffer = "Failed to send to buffer";

// The create call ended while the upload was still sending.
struct UploadEnded {
  std::string text;
};
inline std::string display_text(const UploadEnded& error) {
  return error.text;
}

// Why the create call ended, once it has; written by the call, read by failed sends.
class CallEndReason {
 public:
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  [[nodiscard]] std::optional<std::string> get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

using UploadReceiver = kel_helper::BoundedChannelReceiver<UploadMessage>;

// A handle on the sending end. Copies share the channel; the create call sees the end of its
// request stream when the last copy is released.
class UploadSink {
 public:
  UploadSink(kel_helper::BoundedChannelSender<UploadMessage> sender,
             std::shared_ptr<const CallEndReason> end_reason,
             std::shared_ptr<MessageRecycler> recycler)
      : sender_(std::move(sender)),
        end_reason_(std::move(end_reason)),
        recycler_(std::move(recycler)) {}

  // A message to build the next batch of that kind into: one the create call has written and
  // handed back, or an empty one.
  [[nodiscard]] UploadMessage reusable_message(BatchKind kind) const {
    return recycler_ ? recycler_->take(kind) : UploadMessage();
  }

  // Waits while the channel is full. When the create call has ended, fails at once with the
  // call's reason, or with `fallback` when the call left none.
  [[nodiscard]] std::expected<void, ErrorReport> send(UploadMessage message,
                                                      std::string_view fallback) {
    if (sender_.send(std::move(message))) return {};
    auto reason = end_reason_ ? end_reason_->get() : std::nullopt;
    return std::unexpected(
        ErrorReport::wrap(UploadEnded{reason ? std::move(*reason) : std::string(fallback)}));
  }

 private:
  kel_helper::BoundedChannelSender<UploadMessage> sender_;
  std::shared_ptr<const CallEndReason> end_reason_;
  std::shared_ptr<MessageRecycler> recycler_;
};

struct UploadChannel {
  UploadSink sink;
  UploadReceiver receiver;
  std::shared_ptr<CallEndReason> end_reason;
  // Where the receiving side hands written messages back to the senders.
  std::shared_ptr<MessageRecycler> recycler;
};

// A fresh channel; the create call takes the receiver, tests may drain it themselves.
[[nodiscard]] UploadChannel make_upload_channel(
    std::size_t capacity = kUploadChannelCapacity,
    std::shared_ptr<MessageRecycler> recycler = shared_message_recycler());

// A random version 4 UUID for a new geometry.
[[nodiscard]] PartId new_part_id();

}  // namespace kel_network::sending_geometry
