// Lending channels to calls and taking them back.
#include "kel_network/channel_pool.hpp"

namespace kel_network {

PooledChannel::PooledChannel(std::shared_ptr<ChannelPool> pool,
                             std::shared_ptr<grpc::Channel> channel, bool connected_before)
    : pool_(std::move(pool)), channel_(std::move(channel)), connected_before_(connected_before) {}

// Moving a shared_ptr leaves the source null, so the destructor of `other` finds nothing to return
// and the channel goes back to the pool once.
PooledChannel::PooledChannel(PooledChannel&& other) noexcept
    : pool_(std::move(other.pool_)),
      channel_(std::move(other.channel_)),
      connected_before_(other.connected_before_) {}

PooledChannel& PooledChannel::operator=(PooledChannel&& other) noexcept {
  if (this != &other) {
    // The channel held so far must go back before pool_ and channel_ are overwritten, or it would
    // be dropped instead of lent again.
    give_back();
    pool_ = std::move(other.pool_);
    channel_ = std::move(other.channel_);
    connected_before_ = other.connected_before_;
  }
  return *this;
}

PooledChannel::~PooledChannel() {
  give_back();
}

void PooledChannel::give_back() {
  // Both pointers are null after a move, a discard or an earlier return, which makes a repeated
  // call harmless.
  if (pool_ && channel_) {
    // A call that needed no readiness wait (the upload's liveness question) connects it too; a
    // later call then gets the fresh attempt that a channel connected before is owed.
    connected_before_ = connected_before_ || channel_->GetState(false) == GRPC_CHANNEL_READY;
    pool_->give_back(std::move(channel_), connected_before_);
  }
  pool_.reset();
  channel_.reset();
}

// Drops the channel instead of returning it: with both pointers null, the destructor's give_back
// has nothing left to do.
void PooledChannel::discard() {
  pool_.reset();
  channel_.reset();
}

std::expected<void, ChannelNotReady> PooledChannel::wait_until_ready(
    std::chrono::system_clock::time_point deadline, const std::function<bool()>& stop) {
  auto ready = kel_network::wait_until_ready(*channel_, connected_before_, deadline, stop);
  // The wait also succeeds when `stop` ends it early, so the state is asked again before the
  // channel counts as connected.
  if (ready && channel_->GetState(false) == GRPC_CHANNEL_READY) connected_before_ = true;
  return ready;
}

std::shared_ptr<ChannelPool> ChannelPool::create(ChannelOpener open) {
  return std::shared_ptr<ChannelPool>(new ChannelPool(std::move(open)));
}

PooledChannel ChannelPool::lease() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      // Taken from the back, so the channel returned last is lent first.
      IdleChannel idle = std::move(idle_.back());
      idle_.pop_back();
      return PooledChannel(shared_from_this(), std::move(idle.channel), idle.connected_before);
    }
  }
  // Opened after the lock is released, so other threads can lease and return meanwhile; open_ may
  // therefore run on several threads at once.
  return PooledChannel(shared_from_this(), open_(), false);
}

void ChannelPool::give_back(std::shared_ptr<grpc::Channel> channel, bool connected_before) {
  std::lock_guard lock(mutex_);
  idle_.push_back(IdleChannel{std::move(channel), connected_before});
}

}  // namespace kel_network
