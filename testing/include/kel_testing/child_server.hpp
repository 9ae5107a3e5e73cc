// The test server as a child process (the kel-test-server binary), for tests that must not share
// a process with the server, such as the desktop application's acceptance tests.
//
//   auto server = kel_testing::ChildServer::start(scenario_path);
//   ASSERT_TRUE(server) << server.error().message;
//   ... server->target(), server->ca_pem_path(), server->recorded_requests() ...
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kel_testing/recorded_request.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "kel_testing/test_server.hpp"

namespace kel_testing {

// The kel-test-server binary of this build.
std::filesystem::path default_test_server_binary();

struct ChildServerOptions {
  std::filesystem::path binary = default_test_server_binary();
  std::chrono::milliseconds startup_timeout{10'000};
};

class ChildServer {
 public:
  [[nodiscard]] static std::expected<ChildServer, TestServerError> start(
      const std::filesystem::path& scenario_file, ChildServerOptions options = {});

  ChildServer(ChildServer&& other) noexcept;
  ChildServer& operator=(ChildServer&& other) noexcept;
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;
  ~ChildServer();

  // Ends the process (SIGTERM, and SIGKILL if it does not end in time) and reaps it; a paused
  // process is resumed so that it can end.
  void stop();
  // Freezes the process (SIGSTOP) as a hung server: its connections stay open, nothing answers.
  // Returns once every thread of it has stopped.
  void pause();
  // Lets a paused process go on (SIGCONT).
  void resume();

  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }
  std::string target() const;  // "localhost:<port>"
  const std::filesystem::path& ca_pem_path() const { return ca_pem_path_; }
  std::filesystem::path ca_der_path() const;
  // The calls the process has answered so far, without their authorization header.
  std::vector<RecordedRequest> recorded_requests() const;

 private:
  ChildServer(TemporaryDirectory work, pid_t pid, int output);

  std::optional<TemporaryDirectory> work_;  // certificates and the record file
  pid_t pid_ = -1;
  int output_ = -1;  // the read end of the child's standard output
  std::uint16_t port_ = 0;
  std::filesystem::path ca_pem_path_;
};

}  // namespace kel_testing
