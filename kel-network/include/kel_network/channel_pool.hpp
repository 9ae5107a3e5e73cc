// The connections of one client to one server: each call in flight has a channel, and so a
// connection, of its own.
//
// gRPC bounds the memory a connection holds for replies by a quota per channel, and when the quota
// is full it cancels a call of that connection, any call, not the one whose reply filled it. Calls
// that share a connection would share that bound: replies below the receive limit that arrive
// together could cancel each other, and a hostile reply could cancel an upload beside it. With one
// call to a connection, a reply can only end its own call. Channels are kept once opened and lent
// out again, so that calls made one after another share one connection and its handshake.
#pragma once

#include <grpcpp/channel.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kel_network/channel_readiness.hpp"

namespace kel_network {

class ChannelPool;

// One channel lent to one call, back in its pool when released.
class PooledChannel {
 public:
  PooledChannel(PooledChannel&& other) noexcept;
  PooledChannel& operator=(PooledChannel&& other) noexcept;
  PooledChannel(const PooledChannel&) = delete;
  PooledChannel& operator=(const PooledChannel&) = delete;
  ~PooledChannel();

  [[nodiscard]] grpc::Channel& channel() const { return *channel_; }
  [[nodiscard]] const std::shared_ptr<grpc::Channel>& shared_channel() const { return channel_; }

  // Whether this channel's connection was ever made.
  [[nodiscard]] bool connected_before() const { return connected_before_; }

  // wait_until_ready for this channel, which remembers whether it was ever connected.
  [[nodiscard]] std::expected<void, ChannelNotReady> wait_until_ready(
      std::chrono::system_clock::time_point deadline, const std::function<bool()>& stop = {});

  // Closes the channel instead of giving it back, so that a connection attempt still under way
  // (its handshake held up somewhere on the path) ends now, not when the pool ends, and no later
  // call is lent it.
  void discard();

 private:
  friend class ChannelPool;
  PooledChannel(std::shared_ptr<ChannelPool> pool, std::shared_ptr<grpc::Channel> channel,
                bool connected_before);
  void give_back();

  std::shared_ptr<ChannelPool> pool_;
  std::shared_ptr<grpc::Channel> channel_;
  bool connected_before_ = false;
};

class ChannelPool : public std::enable_shared_from_this<ChannelPool> {
 public:
  // `open` makes a channel with a connection of its own (create_client_channel does).
  using ChannelOpener = std::function<std::shared_ptr<grpc::Channel>()>;

  [[nodiscard]] static std::shared_ptr<ChannelPool> create(ChannelOpener open);

  // A channel that no other call uses now: the one given back last, or a new one.
  [[nodiscard]] PooledChannel lease();

 private:
  friend class PooledChannel;
  explicit ChannelPool(ChannelOpener open) : open_(std::move(open)) {}
  void give_back(std::shared_ptr<grpc::Channel> channel, bool connected_before);

  struct IdleChannel {
    std::shared_ptr<grpc::Channel> channel;
    bool connected_before = false;
  };

  ChannelOpener open_;
  std::mutex mutex_;
  std::vector<IdleChannel> idle_;
};

}  // namespace kel_network
