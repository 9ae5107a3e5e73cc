// The relay of the loopback proxy: one thread, one poll loop, a bounded buffer each way.
#include "kel_testing/loopback_proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "kel_testing/loopback_address.hpp"

namespace kel_testing {
namespace {

// More connections than any test opens; beyond it a connection is closed at once.
constexpr std::size_t kMaxLinks = 64;

std::string system_error(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

void set_non_blocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The bytes on their way from one side to the other. A path holds megabytes in flight, so that a
// fast sender's bytes reach the receiver in reads of that size; a smaller relay would pace every
// reply it carries.
struct Direction {
  std::array<char, 4 * 1024 * 1024> buffer;
  // The bytes received and not yet sent on lie from `begin` to `end`.
  std::size_t begin = 0;
  std::size_t end = 0;
  bool source_ended = false;
  bool shut = false;  // the source ended and everything was written on

  [[nodiscard]] std::size_t pending() const { return end - begin; }
  [[nodiscard]] bool has_room() const { return pending() < buffer.size(); }
};

}  // namespace

struct LoopbackProxy::Link {
  explicit Link(int client) : client(client) {}
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link() {
    ::close(client);
    if (server >= 0) ::close(server);
  }

  [[nodiscard]] bool relayed() const { return server >= 0; }
  [[nodiscard]] bool finished() const { return broken || (to_server.shut && to_client.shut); }

  int client;
  int server = -1;  // none while the link is held
  // A held link of the delaying proxy is relayed from then on.
  std::optional<std::chrono::steady_clock::time_point> relay_at;
  Direction to_server;
  Direction to_client;
  bool broken = false;
};

namespace {

// Moves what `from` has into the direction's buffer, and the buffer on into `to`.
void pump(int from, int to, Direction& direction, short from_events, short to_events,
          bool& broken) {
  if ((from_events & (POLLIN | POLLHUP | POLLERR)) != 0 && !direction.source_ended &&
      direction.has_room()) {
    // What was sent is dropped from the front only when the room at the back ran out, so that
    // each byte is moved at most once.
    if (direction.end == direction.buffer.size()) {
      std::memmove(direction.buffer.data(), direction.buffer.data() + direction.begin,
                   direction.pending());
      direction.end = direction.pending();
      direction.begin = 0;
    }
    const ssize_t got = ::read(from, direction.buffer.data() + direction.end,
                               direction.buffer.size() - direction.end);
    if (got > 0) {
      direction.end += static_cast<std::size_t>(got);
    } else if (got == 0) {
      direction.source_ended = true;
    } else if (errno != EAGAIN && errno != EINTR) {
      broken = true;
      return;
    }
  }
  if ((to_events & (POLLOUT | POLLERR)) != 0 && direction.pending() > 0) {
    const ssize_t put =
        ::send(to, direction.buffer.data() + direction.begin, direction.pending(), MSG_NOSIGNAL);
    if (put > 0) {
      direction.begin += static_cast<std::size_t>(put);
      if (direction.begin == direction.end) direction.begin = direction.end = 0;
    } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
      broken = true;
      return;
    }
  }
  if (direction.source_ended && direction.pending() == 0 && !direction.shut) {
    ::shutdown(to, SHUT_WR);
    direction.shut = true;
  }
}

// One side of a link as poll() watches it: readable while its direction out has room, writable
// while its direction in holds bytes. A side with nothing to do is left out, so that a hang-up
// it reports cannot wake the loop again and again while the other side drains.
pollfd polled_side(int fd, const Direction& out, const Direction& in) {
  short events = 0;
  if (!out.source_ended && out.has_room()) events |= POLLIN;
  if (in.pending() > 0) events |= POLLOUT;
  return {events != 0 ? fd : -1, events, 0};
}

}  // namespace

std::expected<std::unique_ptr<LoopbackProxy>, std::string> LoopbackProxy::start(
    std::uint16_t server_port, SecondConnection second, std::chrono::milliseconds delay) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener < 0) return std::unexpected(system_error("socket"));
  sockaddr_in address = loopback_address(0);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string cause = system_error("listening");
    ::close(listener);
    return std::unexpected(cause);
  }
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int poke = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0 || poke < 0) {
    const std::string cause = system_error("eventfd");
    ::close(listener);
    if (wake >= 0) ::close(wake);
    if (poke >= 0) ::close(poke);
    return std::unexpected(cause);
  }
  std::unique_ptr<LoopbackProxy> proxy(
      new LoopbackProxy(listener, wake, poke, ntohs(address.sin_port), server_port, second, delay));
  proxy->relay_ = std::thread([raw = proxy.get()] { raw->run(); });
  return proxy;
}

LoopbackProxy::LoopbackProxy(int listener, int wake, int poke, std::uint16_t port,
                             std::uint16_t server_port, SecondConnection second,
                             std::chrono::milliseconds delay)
    : listener_(listener),
      wake_(wake),
      poke_(poke),
      port_(port),
      server_port_(server_port),
      second_(second),
      delay_(delay) {}

LoopbackProxy::~LoopbackProxy() {
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  if (relay_.joinable()) relay_.join();
  links_.clear();
  ::close(listener_);
  ::close(wake_);
  ::close(poke_);
}

std::size_t LoopbackProxy::second_connections() const {
  std::lock_guard lock(mutex_);
  return second_connections_;
}

std::size_t LoopbackProxy::wait_for_second_connections(std::size_t count,
                                                       std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  second_connection_taken_.wait_for(lock, timeout, [&] { return second_connections_ >= count; });
  return second_connections_;
}

bool LoopbackProxy::wait_until_passed_on(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // A round that begins after this moment sees everything the clients sent by now; the poke makes
  // one begin.
  const std::uint64_t begun = rounds_begun_;
  lock.unlock();
  const std::uint64_t one = 1;
  (void)!::write(poke_, &one, sizeof one);
  lock.lock();
  return round_ended_.wait_for(lock, timeout,
                               [&] { return round_ended_as_ > begun && passed_on_; });
}

void LoopbackProxy::report_passed_on(std::uint64_t round) {
  const bool passed_on = std::ranges::all_of(links_, [](const auto& link) {
    if (!link->relayed() || link->broken) return true;
    int unread = 0;
    return link->to_server.pending() == 0 &&
           (link->to_server.source_ended ||
            (::ioctl(link->client, FIONREAD, &unread) == 0 && unread == 0));
  });
  {
    std::lock_guard lock(mutex_);
    round_ended_as_ = round;
    passed_on_ = passed_on;
  }
  round_ended_.notify_all();
}

void LoopbackProxy::take_connection() {
  const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (client < 0) return;
  const bool another_relayed =
      std::ranges::any_of(links_, [](const auto& link) { return link->relayed(); });
  // Counted before the client can see what happens to it.
  if (another_relayed) {
    {
      std::lock_guard lock(mutex_);
      ++second_connections_;
    }
    second_connection_taken_.notify_all();
  }
  if (links_.size() >= kMaxLinks || (another_relayed && second_ == SecondConnection::refused)) {
    ::close(client);
  } else {
    auto link = std::make_unique<Link>(client);
    if (another_relayed && second_ == SecondConnection::delayed) {
      link->relay_at = std::chrono::steady_clock::now() + delay_;
    }
    links_.push_back(std::move(link));
  }
}

// Connects the held links whose turn has come to the server.
void LoopbackProxy::start_due_links() {
  const auto now = std::chrono::steady_clock::now();
  for (auto& link : links_) {
    if (link->relayed()) continue;
    const bool another_relayed =
        std::ranges::any_of(links_, [](const auto& other) { return other->relayed(); });
    const bool due = link->relay_at ? *link->relay_at <= now
                                    : !another_relayed || second_ == SecondConnection::passes;
    if (!due) continue;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback_address(server_port_);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      if (server >= 0) ::close(server);
      link->broken = true;
      continue;
    }
    set_non_blocking(server);
    link->server = server;
    link->relay_at.reset();
  }
}

void LoopbackProxy::run() {
  std::vector<pollfd> polled;
  while (true) {
    std::erase_if(links_, [](const auto& link) { return link->finished(); });
    start_due_links();
    std::erase_if(links_, [](const auto& link) { return link->finished(); });
    polled.clear();
    polled.push_back({wake_, POLLIN, 0});
    polled.push_back({poke_, POLLIN, 0});
    polled.push_back({listener_, POLLIN, 0});
    int timeout = -1;
    const auto now = std::chrono::steady_clock::now();
    for (const auto& link : links_) {
      if (link->relayed()) {
        polled.push_back(polled_side(link->client, link->to_server, link->to_client));
        polled.push_back(polled_side(link->server, link->to_client, link->to_server));
      } else if (link->relay_at) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*link->relay_at - now).count();
        const int wait = static_cast<int>(std::max<long long>(left, 0) + 1);
        timeout = timeout < 0 ? wait : std::min(timeout, wait);
      }
    }
    if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) return;
    if (polled[0].revents != 0) return;
    std::uint64_t round = 0;
    {
      std::lock_guard lock(mutex_);
      round = ++rounds_begun_;
    }
    if ((polled[1].revents & POLLIN) != 0) {
      std::uint64_t pokes = 0;
      (void)!::read(poke_, &pokes, sizeof pokes);
    }
    if ((polled[2].revents & POLLIN) != 0) take_connection();
    // The relayed links in the order they were polled; a link taken in this round is not relayed.
    std::size_t index = 3;
    for (auto& link : links_) {
      if (!link->relayed()) continue;
      const short client_events = polled[index].revents;
      const short server_events = polled[index + 1].revents;
      index += 2;
      pump(link->client, link->server, link->to_server, client_events, server_events, link->broken);
      if (!link->broken) {
        pump(link->server, link->client, link->to_client, server_events, client_events,
             link->broken);
      }
    }
    report_passed_on(round);
  }
}

}  // namespace kel_testing
