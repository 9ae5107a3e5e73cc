// The Kel test server in the test's own process: a real gRPC server over TLS on 127.0.0.1 with
// an OS-chosen port, certificates made for it at start, a scenario's data and faults, and
// everything it received open for inspection.
//
//   auto server = kel_testing::TestServer::start(scenario);
//   ASSERT_TRUE(server) << server.error().message;
//   connect to server->target() ("localhost:<port>") trusting server->ca_pem_path()
//   ... server->recorded_requests(), server->uploads(), server->commits() ...
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kel_testing/certificates.hpp"
#include "kel_testing/recorded_request.hpp"
#include "kel_testing/scenario.hpp"
#include "kel_testing/uploaded_feature.hpp"

namespace grpc {
class Channel;
}

namespace kel_testing {

struct TestServerError {
  std::string message;
};

// Upload batches can be huge (4096 SEG-Y traces of up to 65,535 four-byte samples exceed 1 GiB),
// so the server accepts the largest message gRPC can carry.
inline constexpr int kMaxReceiveMessageBytes = 2147483647;

struct TestServerOptions {
  std::uint16_t port = 0;  // 0: the system chooses
  // Where the certificates are written; unset: a private temporary folder removed at stop.
  std::optional<std::filesystem::path> certificate_directory;
  // The certificates to present instead of fresh ones, e.g. those of the server this one
  // replaces on the same port, so that its clients go on trusting it.
  std::optional<TestCertificates> certificates;
  // How many calls one connection may carry at once, as some servers and proxies limit it; unset:
  // gRPC's default, no limit.
  std::optional<int> max_concurrent_streams;
};

class TestServer {
 public:
  [[nodiscard]] static std::expected<TestServer, TestServerError> start(
      const Scenario& scenario, TestServerOptions options = {});

  TestServer(TestServer&&) noexcept;
  TestServer& operator=(TestServer&&) noexcept;
  ~TestServer();

  // Stops at once: calls waiting in a delay end, streams still open are cancelled.
  void stop();
  // Begins to shut down as a server of a rolling restart does, and returns: it sends GOAWAY on
  // every connection and takes no new connection or call, while the calls in flight go on for
  // `grace`. stop() ends them sooner.
  void drain(std::chrono::milliseconds grace);

  std::uint16_t port() const;
  std::string host() const;    // "localhost", the name the certificate is made for
  std::string target() const;  // "localhost:<port>"
  const TestCertificates& certificates() const;
  const std::filesystem::path& ca_pem_path() const;
  const std::filesystem::path& ca_der_path() const;

  // A channel that trusts `ca_pem` (default: the server's own authority), for raw stubs.
  std::shared_ptr<grpc::Channel> make_channel(std::optional<std::string> ca_pem = {}) const;

  std::vector<RecordedRequest> recorded_requests() const;
  // Waits until `count` calls have been answered (or the timeout passes) and returns all records.
  std::vector<RecordedRequest> wait_for_answered_requests(std::size_t count,
                                                          std::chrono::milliseconds timeout) const;

  std::vector<UploadedFeature> uploads() const;
  std::vector<Commit> commits() const;
  std::vector<NodeLink> pirk_links() const;
  std::vector<FeatureClass> feature_classes() const;
  std::size_t session_count() const;

  // Calls `listener` with every answered call, from the server's handler threads.
  void on_answered(std::function<void(const RecordedRequest&)> listener);

  // Forgets all sessions: the next call with a session id is answered "Invalid session".
  void expire_sessions();
  // Adds a fault after the scenario's faults.
  [[nodiscard]] std::expected<void, TestServerError> add_fault(const Fault& fault);

 private:
  struct State;
  explicit TestServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kel_testing
