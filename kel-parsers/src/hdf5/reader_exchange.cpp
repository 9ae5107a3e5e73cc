// Non-blocking sends and receives, waited for with poll.
#include "reader_exchange.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace kel_parsers::resqml::detail {

using Clock = std::chrono::steady_clock;

// Rounds the time left up, so 0.4 ms polls for 1 ms rather than spinning at zero. `done` also
// follows an interrupted or expired poll, so callers must retry their call and come back here,
// where a passed deadline gives `timed_out`.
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
  // The deadline is looked at only when the socket would block; bytes that are ready still move
  // after it.
  while (!bytes.empty()) {
    const ssize_t moved =
        sending ? send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                : recv(socket, bytes.data(), bytes.size(), MSG_DONTWAIT);
    if (moved > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(moved));
      continue;
    }
    // When receiving, zero means the peer has closed its end.
    if (moved == 0) return Transfer::closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Transfer::closed;
    if (const Transfer waited = await_ready(socket, sending, deadline); waited != Transfer::done) {
      return waited;
    }
  }
  return Transfer::done;
}

}  // namespace kel_parsers::resqml::detail
