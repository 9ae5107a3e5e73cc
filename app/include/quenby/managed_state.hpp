// A value shared between commands behind one exclusive lock that records poisoning.
//
// A holder that leaves by an exception marks the lock poisoned, because the value may
// be half written; every later `lock()` then fails. Command bodies turn that failure
// into their own error text instead of ending the process.
#pragma once

#include <exception>
#include <expected>
#include <mutex>
#include <utility>

namespace quenby {

struct PoisonedLock {};

template <typename T>
class ManagedState {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_start_(other.exceptions_at_start_) {}
    Guard& operator=(Guard&&) = delete;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    ~Guard() {
      if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_at_start_) {
        owner_->poisoned_ = true;
      }
    }

    T& operator*() const noexcept { return owner_->value_; }
    T* operator->() const noexcept { return &owner_->value_; }

   private:
    friend class ManagedState;
    Guard(ManagedState& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner),
          lock_(std::move(lock)),
          exceptions_at_start_(std::uncaught_exceptions()) {}

    ManagedState* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_start_;
  };

  ManagedState() = default;
  explicit ManagedState(T initial) : value_(std::move(initial)) {}
  ManagedState(const ManagedState&) = delete;
  ManagedState& operator=(const ManagedState&) = delete;

  [[nodiscard]] std::expected<Guard, PoisonedLock> lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_) {
      return std::unexpected(PoisonedLock{});
    }
    return Guard(*this, std::move(lock));
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace quenby
