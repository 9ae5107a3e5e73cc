// The loopback proxy relays a first connection both ways, and a second one that arrives while
// the first is relayed as its mode says: at once, once the first has ended, never, or later.
#include "kel_testing/loopback_proxy.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kel_testing/loopback_address.hpp"

namespace kel_testing {
namespace {

using namespace std::chrono_literals;

// Far past what any relay takes, even on a loaded machine.
constexpr auto kBound = 20s;

// A server that sends back what it reads, one thread to a connection.
class EchoServer {
 public:
  EchoServer() {
    sockaddr_in address = loopback_address(0);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    accepting_ = std::thread([this] {
      while (true) {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        echoing_.emplace_back([connection] {
          char buffer[256];
          ssize_t count = 0;
          while ((count = ::read(connection, buffer, sizeof buffer)) > 0) {
            ::send(connection, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL);
          }
          ::close(connection);
        });
      }
    });
  }
  ~EchoServer() {
    ::shutdown(listener_, SHUT_RDWR);
    accepting_.join();
    for (auto& echo : echoing_) echo.join();
    ::close(listener_);
  }
  [[nodiscard]] std::uint16_t port() const { return port_; }

 private:
  int listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port_ = 0;
  std::vector<std::thread> echoing_;  // only the accepting thread adds to it
  std::thread accepting_;
};

class Client {
 public:
  explicit Client(std::uint16_t port) {
    const sockaddr_in address = loopback_address(port);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  [[nodiscard]] bool connected() const { return connected_; }
  void send(std::string_view text) const {
    (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
  }
  // What arrives within `timeout`; "" when the connection ended, none when nothing came.
  [[nodiscard]] std::optional<std::string> receive(std::chrono::milliseconds timeout) const {
    pollfd readable{fd_, POLLIN, 0};
    if (::poll(&readable, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
    char buffer[256];
    const ssize_t count = ::read(fd_, buffer, sizeof buffer);
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
  }

 private:
  int fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool connected_ = false;
};

TEST(LoopbackProxy, ASecondConnectionPassesWaitsIsRefusedOrIsDelayedWhileTheFirstIsRelayed) {
  constexpr auto kDelay = 300ms;
  const std::pair<std::string, SecondConnection> modes[] = {
      {"passes", SecondConnection::passes},
      {"waits", SecondConnection::waits},
      {"refused", SecondConnection::refused},
      {"delayed", SecondConnection::delayed},
  };
  for (const auto& [label, mode] : modes) {
    SCOPED_TRACE(label);
    EchoServer echo;
    auto proxy = LoopbackProxy::start(echo.port(), mode, kDelay);
    ASSERT_TRUE(proxy) << proxy.error();
    Client first((*proxy)->port());
    ASSERT_TRUE(first.connected());
    first.send("first");
    ASSERT_EQ(first.receive(kBound), "first");

    // Taken before connecting: the proxy counts its delay from when it takes the connection,
    // which may come before the connect call returns here.
    const auto connecting = std::chrono::steady_clock::now();
    Client second((*proxy)->port());
    ASSERT_TRUE(second.connected());
    second.send("second");
    switch (mode) {
      case SecondConnection::passes:
        EXPECT_EQ(second.receive(kBound), "second");
        break;
      case SecondConnection::waits:
        EXPECT_EQ(second.receive(kDelay), std::nullopt);
        first.close();
        EXPECT_EQ(second.receive(kBound), "second");
        break;
      case SecondConnection::refused:
        EXPECT_EQ(second.receive(kBound), "");
        break;
      case SecondConnection::delayed:
        EXPECT_EQ(second.receive(kBound), "second");
        EXPECT_GE(std::chrono::steady_clock::now() - connecting, kDelay);
        break;
    }
    EXPECT_EQ((*proxy)->second_connections(), 1u);
  }
}

}  // namespace
}  // namespace kel_testing
