// Written upload messages on their way back from the create call to the senders.
//
// A batch of 4096 points is 4096 point sub-messages, each its own allocation; building one
// message per batch and freeing it on the call's thread made allocation the largest cost of the
// upload. Once gRPC has serialized a message, the call hands it back here, and the next batch of
// the same kind is built into it (the `fill_` builders), reusing its sub-messages and storage.
//
// Only a few messages are kept, and only batches whose size their length bounds, so what the
// recycler holds stays flat however long the upload runs: the channel's capacity bounds the
// messages in flight, this bounds the ones waiting. Upload channels share one recycler, so that the
// messages of one create call serve the next: an import of many small features (a profile is one
// call of a few batches) reuses them too.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "kel_upload_stream.pb.h"

namespace kel_network::sending_geometry {

using UploadMessage = proto::CreateFeatureStream;

// What a batch can reuse: messages of its own item kind and, for property batches, of its own
// value type.
struct BatchKind {
  UploadMessage::MsgCase item = UploadMessage::MSG_NOT_SET;
  proto::PropertyBuffer::BufferCase values = proto::PropertyBuffer::BUFFER_NOT_SET;
  bool operator==(const BatchKind&) const = default;
};

[[nodiscard]] BatchKind batch_kind(const UploadMessage& message);

// Messages waiting for reuse, at most; more than a sender and the call pass back and forth.
inline constexpr std::size_t kRecycledMessages = 8;

class MessageRecycler {
 public:
  // A written message of that kind if one waits, else an empty one. Either way the `fill_`
  // builders give the same bytes.
  [[nodiscard]] UploadMessage take(BatchKind kind);

  // Keeps a written batch for reuse; when kRecycledMessages already wait, the oldest goes.
  // Headers and footers are small and rare, and a batch of strings or vectors can be of any size
  // while its cost lies in copying its values: those are freed instead.
  void give_back(UploadMessage&& message);

  [[nodiscard]] std::size_t waiting() const;

 private:
  mutable std::mutex mutex_;
  std::deque<UploadMessage> waiting_;
};

// The recycler upload channels share.
[[nodiscard]] std::shared_ptr<MessageRecycler> shared_message_recycler();

}  // namespace kel_network::sending_geometry
