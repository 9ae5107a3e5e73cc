// Moving a message's bytes, and descriptors with them, through a reader's socket before a
// deadline.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <span>
#include <vector>

#include "kel_parsers/lib/descriptor.hpp"

namespace kel_parsers::reader_process {

enum class Transfer { done, closed, timed_out };

// Calls `take` with each descriptor that came with `message` (SCM_RIGHTS), in order: every one
// the kernel installed, however many, so that each is owned, or closed, by the caller.
template <typename Take>
void for_each_received_descriptor(const msghdr& message, Take take) {
  for (const cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
       header = CMSG_NXTHDR(const_cast<msghdr*>(&message), const_cast<cmsghdr*>(header))) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t bytes = header->cmsg_len - CMSG_LEN(0);
    for (std::size_t at = 0; at + sizeof(int) <= bytes; at += sizeof(int)) {
      int descriptor = -1;
      std::memcpy(&descriptor, CMSG_DATA(header) + at, sizeof descriptor);
      take(descriptor);
    }
  }
}

// Sends or receives all of `bytes` through `socket` before `deadline`, polling while it would
// block.
[[nodiscard]] Transfer transfer(int socket, bool sending, std::span<std::byte> bytes,
                                std::chrono::steady_clock::time_point deadline);

// Waits until `socket` may take bytes (`sending`) or has bytes or its end to give: `done`;
// `timed_out` once `deadline` has passed, `closed` where waiting failed.
[[nodiscard]] Transfer await_ready(int socket, bool sending,
                                   std::chrono::steady_clock::time_point deadline);

// Sends all of `bytes` with copies of `descriptors` (SCM_RIGHTS, which ride on the first bytes
// sent, so `bytes` may be empty only where `descriptors` is) through `socket` before `deadline`.
// On a SOCK_SEQPACKET socket the bytes go as one message.
[[nodiscard]] Transfer send_descriptors(int socket, std::span<const std::byte> bytes,
                                        std::span<const int> descriptors,
                                        std::chrono::steady_clock::time_point deadline);

// Receives all of `bytes` through `socket` before `deadline`, and into `received` (emptied first)
// the descriptors that came with them, each close-on-exec. More than `most` descriptors, or
// control data the kernel cut short, is a message refused: every descriptor that came is closed,
// and the receipt is `closed`, as it is where the socket ended before all of `bytes` came.
[[nodiscard]] Transfer receive_descriptors(int socket, std::span<std::byte> bytes,
                                           std::vector<Descriptor>& received, std::size_t most,
                                           std::chrono::steady_clock::time_point deadline);

}  // namespace kel_parsers::reader_process
