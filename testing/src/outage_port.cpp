// A listening socket in place of a stopped server.
#include "kel_testing/outage_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kel_testing/loopback_address.hpp"

namespace kel_testing {

// Holds a loopback port so that clients reach a listener but no working server. Depending on the
// behaviour, connections wait unaccepted in the kernel's queue, or a thread accepts and closes
// each one and notes its time. That thread and wait_for_connections share the arrivals under
// mutex_, and the destructor ends the thread.
std::expected<std::unique_ptr<OutagePort>, std::string> OutagePort::open(std::uint16_t port,
                                                                         Behaviour behaviour) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return std::unexpected(std::string("socket: ") + std::strerror(errno));
  // The stopped server's connections may linger in TIME_WAIT on this port.
  const int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in address = loopback_address(port);
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0) {
    // The error text is taken before close(), which may overwrite errno.
    const std::string cause = std::strerror(errno);
    ::close(listener);
    return std::unexpected("listening on port " + std::to_string(port) + ": " + cause);
  }
  std::unique_ptr<OutagePort> opened(new OutagePort(listener));
  if (behaviour == Behaviour::closes_at_once) {
    opened->taking_ = std::thread([port = opened.get()] { port->take_connections(); });
  }
  return opened;
}

OutagePort::~OutagePort() {
  // Wakes the thread in accept(); a listener closed with connections in its queue resets them.
  ::shutdown(listener_, SHUT_RDWR);
  // Joining before close() keeps the thread from calling accept on a descriptor number that has
  // been reused.
  if (taking_.joinable()) taking_.join();
  ::close(listener_);
}

void OutagePort::take_connections() {
  while (true) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      // These two errors concern a signal or one lost connection, so the loop goes on. Other
      // errors, including the one that follows the destructor's shutdown, end the thread.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    ::close(connection);
    {
      std::lock_guard lock(mutex_);
      arrivals_.push_back(std::chrono::steady_clock::now());
    }
    arrived_.notify_all();
  }
}

std::vector<std::chrono::steady_clock::time_point> OutagePort::wait_for_connections(
    std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // On timeout the caller gets the arrivals so far, which may be fewer than `count`.
  arrived_.wait_for(lock, timeout, [&] { return arrivals_.size() >= count; });
  return arrivals_;
}

}  // namespace kel_testing
