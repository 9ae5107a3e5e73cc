// A bounded many-to-one channel between threads: senders wait while it is full, the receiver
// waits while it is empty.
//
// Sender handles are copyable; the channel is closed for the receiver once the last sender is
// released, after it has taken what is still queued. Once the receiver is released (or closes
// its side), queued items are discarded and every send fails at once, handing its item back, so
// a sender never waits for a receiver that is gone.
//
//   auto [sender, receiver] = kel_helper::make_bounded_channel<Item>(200);
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kel_helper {

template <typename T>
class BoundedChannelSender;
template <typename T>
class BoundedChannelReceiver;

namespace bounded_channel_detail {

template <typename T>
struct State {
  explicit State(std::size_t capacity) : capacity(capacity < 1 ? 1 : capacity) {}

  std::mutex mutex;
  std::condition_variable not_full;
  std::condition_variable not_empty;
  std::deque<T> queue;
  const std::size_t capacity;
  std::size_t senders = 1;
  bool receiver_open = true;
};

}  // namespace bounded_channel_detail

template <typename T>
class BoundedChannelSender {
 public:
  BoundedChannelSender(const BoundedChannelSender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  BoundedChannelSender(BoundedChannelSender&& other) noexcept = default;
  BoundedChannelSender& operator=(const BoundedChannelSender& other) {
    if (this != &other) *this = BoundedChannelSender(other);
    return *this;
  }
  BoundedChannelSender& operator=(BoundedChannelSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~BoundedChannelSender() { release(); }

  // Waits while the channel is full. Fails, handing the item back, when the receiver is gone,
  // also while waiting. A moved-from handle fails the same way.
  [[nodiscard]] std::expected<void, T> send(T item) {
    if (!state_) return std::unexpected(std::move(item));
    std::unique_lock lock(state_->mutex);
    state_->not_full.wait(
        lock, [&] { return !state_->receiver_open || state_->queue.size() < state_->capacity; });
    if (!state_->receiver_open) return std::unexpected(std::move(item));
    state_->queue.push_back(std::move(item));
    lock.unlock();
    state_->not_empty.notify_one();
    return {};
  }

  // True while the receiver can still take items.
  [[nodiscard]] bool is_open() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_open;
  }

 private:
  friend class BoundedChannelReceiver<T>;
  template <typename U>
  friend std::pair<BoundedChannelSender<U>, BoundedChannelReceiver<U>> make_bounded_channel(
      std::size_t);

  explicit BoundedChannelSender(std::shared_ptr<bounded_channel_detail::State<T>> state)
      : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->not_empty.notify_all();
    state_.reset();
  }

  std::shared_ptr<bounded_channel_detail::State<T>> state_;
};

template <typename T>
class BoundedChannelReceiver {
 public:
  BoundedChannelReceiver(const BoundedChannelReceiver&) = delete;
  BoundedChannelReceiver& operator=(const BoundedChannelReceiver&) = delete;
  BoundedChannelReceiver(BoundedChannelReceiver&&) noexcept = default;
  BoundedChannelReceiver& operator=(BoundedChannelReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~BoundedChannelReceiver() { close(); }

  // The next item in send order; none once every sender is released and the queue is drained,
  // or after close().
  [[nodiscard]] std::optional<T> receive() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    state_->not_empty.wait(lock, [&] {
      return !state_->receiver_open || !state_->queue.empty() || state_->senders == 0;
    });
    return take(lock);
  }

  // The next item when one is queued, without waiting.
  [[nodiscard]] std::optional<T> try_receive() {
    if (!state_) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    return take(lock);
  }

  struct Backlog {
    std::size_t queued = 0;
    // Every sender was released: nothing more will be queued.
    bool senders_released = false;
  };
  // What is queued now, without taking it.
  [[nodiscard]] Backlog backlog() const {
    if (!state_) return {0, true};
    std::lock_guard lock(state_->mutex);
    return {state_->queue.size(), state_->senders == 0};
  }

  // Gives up the receiving side: queued items are discarded, waiting and later sends fail, and
  // a receive() waiting on another thread returns none.
  void close() {
    if (!state_) return;
    std::deque<T> discarded;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_open = false;
      discarded.swap(state_->queue);
    }
    state_->not_full.notify_all();
    state_->not_empty.notify_all();
  }

 private:
  template <typename U>
  friend std::pair<BoundedChannelSender<U>, BoundedChannelReceiver<U>> make_bounded_channel(
      std::size_t);

  explicit BoundedChannelReceiver(std::shared_ptr<bounded_channel_detail::State<T>> state)
      : state_(std::move(state)) {}

  std::optional<T> take(std::unique_lock<std::mutex>& lock) {
    if (!state_->receiver_open || state_->queue.empty()) return std::nullopt;
    std::optional<T> item(std::move(state_->queue.front()));
    state_->queue.pop_front();
    lock.unlock();
    state_->not_full.notify_one();
    return item;
  }

  std::shared_ptr<bounded_channel_detail::State<T>> state_;
};

// A channel that holds at most `capacity` items (at least one).
template <typename T>
[[nodiscard]] std::pair<BoundedChannelSender<T>, BoundedChannelReceiver<T>> make_bounded_channel(
    std::size_t capacity) {
  auto state = std::make_shared<bounded_channel_detail::State<T>>(capacity);
  return {BoundedChannelSender<T>(state), BoundedChannelReceiver<T>(state)};
}

}  // namespace kel_helper
