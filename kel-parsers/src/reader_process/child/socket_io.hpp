// A reader's side of its socket at kSocketDescriptor: whole messages, read and written blocking,
// since a reader has nothing else to wait for.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <span>

#include "reader_process/exchange.hpp"
#include "reader_process/protocol.hpp"

namespace kel_parsers::reader_process::child {

// Reads exactly `size` bytes into `into`; false where the socket ends first.
[[nodiscard]] bool read_exact(void* into, std::size_t size);

// Writes all `size` bytes at `from`; false where the socket ends first.
[[nodiscard]] bool write_all(const void* from, std::size_t size);

// Writes `head` and then `body`; false where the socket ends first.
[[nodiscard]] bool send_head_and_body(const Head& head, std::span<const std::byte> body);

struct Receipt {
  ssize_t bytes = -1;      // 0 where the socket ended, below 0 where receiving failed
  bool cut_short = false;  // the kernel cut the message or its descriptors' control data short
};

// One receipt, waiting for it: at most `into.size()` bytes, and each descriptor that came with them
// handed to `take`, every one the kernel installed, so that each is owned or closed. `control` is
// the room for the descriptors' control data (aligned as a cmsghdr).
template <typename Take>
Receipt receive_with_descriptors(std::span<std::byte> into, std::span<char> control, int flags,
                                 Take take) {
  iovec part{into.data(), into.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  Receipt receipt;
  do {
    receipt.bytes = recvmsg(kSocketDescriptor, &message, flags);
  } while (receipt.bytes < 0 && errno == EINTR);
  if (receipt.bytes < 0) return receipt;
  for_each_received_descriptor(message, take);
  receipt.cut_short = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  return receipt;
}

}  // namespace kel_parsers::reader_process::child
