// Non-blocking sends and receives, waited for with poll; descriptors as SCM_RIGHTS control data.
#include "exchange.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kel_parsers::reader_process {
namespace {

using Clock = std::chrono::steady_clock;

// The kernel's own bound on the descriptors of one message (SCM_MAX_FD).
constexpr std::size_t kMostDescriptorsAMessage = 253;

// Room for the control data of `count` descriptors, aligned as its headers need.
std::vector<cmsghdr> control_room(std::size_t count) {
  const std::size_t bytes = CMSG_SPACE(count * sizeof(int));
  return std::vector<cmsghdr>((bytes + sizeof(cmsghdr) - 1) / sizeof(cmsghdr));
}

}  // namespace

Transfer await_ready(int socket, bool sending, Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return Transfer::timed_out;
  pollfd ready{socket, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
  const int polled =
      poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
  return polled < 0 && errno != EINTR ? Transfer::closed : Transfer::done;
}

Transfer transfer(int socket, bool sending, std::span<std::byte> bytes,
                  Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t moved =
        sending ? send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                : recv(socket, bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (moved > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(moved));
      continue;
    }
    if (moved == 0) return Transfer::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Transfer::closed;
    if (const Transfer waited = await_ready(socket, sending, deadline); waited != Transfer::done) {
      return waited;
    }
  }
  return Transfer::done;
}

Transfer send_descriptors(int socket, std::span<const std::byte> bytes,
                          std::span<const int> descriptors, Clock::time_point deadline) {
  // Sending only reads the bytes.
  std::span<std::byte> rest(const_cast<std::byte*>(bytes.data()), bytes.size());
  if (descriptors.empty()) return transfer(socket, true, rest, deadline);
  if (bytes.empty() || descriptors.size() > kMostDescriptorsAMessage) return Transfer::closed;
  std::vector<cmsghdr> attached = control_room(descriptors.size());
  iovec part{rest.data(), rest.size()};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = attached.data();
  message.msg_controllen = CMSG_SPACE(descriptors.size_bytes());
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(descriptors.size_bytes());
  std::memcpy(CMSG_DATA(header), descriptors.data(), descriptors.size_bytes());
  for (;;) {
    const ssize_t sent = sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    // The descriptors went with the first byte; a stream socket may take the rest later.
    if (sent > 0) {
      return transfer(socket, true, rest.subspan(static_cast<std::size_t>(sent)), deadline);
    }
    if (sent == 0) return Transfer::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Transfer::closed;
    if (const Transfer waited = await_ready(socket, true, deadline); waited != Transfer::done) {
      return waited;
    }
  }
}

Transfer receive_descriptors(int socket, std::span<std::byte> bytes,
                             std::vector<Descriptor>& received, std::size_t most,
                             Clock::time_point deadline) {
  received.clear();
  // Room for one descriptor more than allowed, to tell a message with too many.
  const std::size_t room = std::min(most, kMostDescriptorsAMessage) + 1;
  std::vector<cmsghdr> control = control_room(room);
  const auto refused = [&](Transfer ending) {
    received.clear();
    return ending;
  };
  while (!bytes.empty()) {
    // Taken before the kernel installs descriptors, so that each is owned as it comes.
    received.reserve(received.size() + room);
    iovec part{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size() * sizeof(cmsghdr);
    const ssize_t got = recvmsg(socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return refused(Transfer::closed);
      if (const Transfer waited = await_ready(socket, false, deadline); waited != Transfer::done) {
        return refused(waited);
      }
      continue;
    }
    // Whatever came is owned before anything is judged, so that a refusal closes all of it.
    for_each_received_descriptor(message,
                                 [&](int descriptor) { received.emplace_back(descriptor); });
    if ((message.msg_flags & MSG_CTRUNC) != 0 || received.size() > most) {
      return refused(Transfer::closed);
    }
    if (got == 0) return refused(Transfer::closed);
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  return Transfer::done;
}

}  // namespace kel_parsers::reader_process
