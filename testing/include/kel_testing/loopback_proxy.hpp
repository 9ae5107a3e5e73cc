// A TCP proxy on 127.0.0.1 in front of a server, for a path that allows one connection at a time,
// as a per-client connection limit, a NAT or a firewall cap makes it: while one connection is
// relayed, a second one is relayed too, held until the first ends, refused, or held for a while.
// It relays bytes only; TLS runs end to end between client and server.
//
//   auto proxy = kel_testing::LoopbackProxy::start(server.port(),
//                                                  kel_testing::SecondConnection::waits);
//   ASSERT_TRUE(proxy) << proxy.error();
//   connect to "localhost:" + std::to_string((*proxy)->port())
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kel_testing {

// What happens to a connection that arrives while another is relayed.
enum class SecondConnection {
  passes,   // relayed at once, as without the proxy
  waits,    // taken, but relayed only once no other connection is relayed
  refused,  // closed at once
  delayed,  // relayed after the proxy's delay
};

class LoopbackProxy {
 public:
  // Listens on an OS-chosen port of 127.0.0.1 and relays to 127.0.0.1:`server_port`.
  [[nodiscard]] static std::expected<std::unique_ptr<LoopbackProxy>, std::string> start(
      std::uint16_t server_port, SecondConnection second,
      std::chrono::milliseconds delay = std::chrono::seconds(5));
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;
  // Stops relaying and closes every connection.
  ~LoopbackProxy();

  [[nodiscard]] std::uint16_t port() const { return port_; }
  // How many connections arrived while another was relayed.
  [[nodiscard]] std::size_t second_connections() const;
  // The same, once at least `count` have arrived or `timeout` has passed: the proxy takes a
  // connection on a thread of its own, a moment after the client made it, and may take it after
  // the client has ended.
  [[nodiscard]] std::size_t wait_for_second_connections(std::size_t count,
                                                        std::chrono::milliseconds timeout) const;
  // Whether every byte the clients of the relayed connections have sent by now was passed on to
  // the server within `timeout`: the proxy relays on a thread of its own, which a loaded machine
  // may run late, so that a frozen server could wake before what a client sent last reached it.
  // A server that reads nothing holds up what its socket has no room for.
  [[nodiscard]] bool wait_until_passed_on(std::chrono::milliseconds timeout) const;

 private:
  struct Link;
  LoopbackProxy(int listener, int wake, int poke, std::uint16_t port, std::uint16_t server_port,
                SecondConnection second, std::chrono::milliseconds delay);
  void run();
  void take_connection();
  void start_due_links();
  // Tells waiters whether the relayed links hold nothing their clients sent that the server has
  // not been given.
  void report_passed_on(std::uint64_t round);

  const int listener_;
  const int wake_;  // an eventfd that ends the relay loop
  const int poke_;  // an eventfd that makes the relay loop go round once more
  const std::uint16_t port_;
  const std::uint16_t server_port_;
  const SecondConnection second_;
  const std::chrono::milliseconds delay_;
  std::vector<std::unique_ptr<Link>> links_;  // only the relay thread touches them
  mutable std::mutex mutex_;
  mutable std::condition_variable second_connection_taken_;
  std::size_t second_connections_ = 0;
  mutable std::condition_variable round_ended_;
  std::uint64_t rounds_begun_ = 0;    // rounds of the relay loop whose poll() returned
  std::uint64_t round_ended_as_ = 0;  // the last round that ended
  bool passed_on_ = true;             // as that round ended
  std::thread relay_;
};

}  // namespace kel_testing
