// Reuse of written upload messages.
#include "kel_network/sending_geometry/message_recycler.hpp"

#include <algorithm>
#include <optional>

namespace kel_network::sending_geometry {

namespace {

// Holds written messages in a bounded queue so that their storage can serve a later batch of the
// same kind. give_back adds at the back and drops the front when the queue is full, while take
// searches from the back; both work under one mutex. Only kinds accepted by this check are kept:
// the listed geometry buffers and the scalar number and boolean properties, not texts, vectors,
// headers or footers.
bool worth_keeping(const UploadMessage& message) {
  switch (message.msg_case()) {
    case UploadMessage::kPointBuffer:
    case UploadMessage::kPrimitiveBuffer:
    case UploadMessage::kFlagsBuffer:
    case UploadMessage::kElevationBuffer:
    case UploadMessage::kSplitNodesBuffer:
    case UploadMessage::kCellFacesBuffer:
      return true;
    case UploadMessage::kPropertyBuffer:
      switch (message.property_buffer().buffer_case()) {
        case proto::PropertyBuffer::kInts:
        case proto::PropertyBuffer::kFloats:
        case proto::PropertyBuffer::kBools:
        case proto::PropertyBuffer::kFloats32:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

}  // namespace

// Property batches also compare the inner member, because protobuf discards the old member of a
// oneof, storage included, when another one is set.
BatchKind batch_kind(const UploadMessage& message) {
  if (message.has_property_buffer()) {
    return {message.msg_case(), message.property_buffer().buffer_case()};
  }
  return {message.msg_case()};
}

UploadMessage MessageRecycler::take(BatchKind kind) {
  std::lock_guard lock(mutex_);
  // The most recently written first: its storage is the likeliest to be in the cache.
  const auto found = std::find_if(waiting_.rbegin(), waiting_.rend(),
                                  [&](const auto& message) { return batch_kind(message) == kind; });
  // No match gives a fresh empty message, so the caller need not tell the two cases apart.
  if (found == waiting_.rend()) return {};
  UploadMessage message = std::move(*found);
  // A reverse iterator's base lies one past its element: for the element at 2 base() is 3, so
  // stepping on once first gives 2. The message keeps its old content, which the caller has to
  // overwrite.
  waiting_.erase(std::next(found).base());
  return message;
}

void MessageRecycler::give_back(UploadMessage&& message) {
  if (!worth_keeping(message)) return;
  // A message pushed out is freed after the lock is released.
  std::optional<UploadMessage> dropped;
  // Must stay below the declaration of dropped, since locals are destroyed in reverse order.
  std::lock_guard lock(mutex_);
  // The oldest message leaves whatever its kind, so a kind that is rarely taken cannot fill the
  // queue for good.
  if (waiting_.size() >= kRecycledMessages) {
    dropped.emplace(std::move(waiting_.front()));
    waiting_.pop_front();
  }
  waiting_.push_back(std::move(message));
}

std::size_t MessageRecycler::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::shared_ptr<MessageRecycler> shared_message_recycler() {
  // One recycler serves the whole process; its first use creates it, and the language makes that
  // safe across threads.
  static const auto shared = std::make_shared<MessageRecycler>();
  return shared;
}

}  // namespace kel_network::sending_geometry
