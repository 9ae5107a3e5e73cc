// kel-test-server: the Kel test server as a program, for the local demo and for tests that run
// it as a child process. It prints where and how to log in, then "ready", and serves until
// SIGINT or SIGTERM, or until the process that started it ends.
//
//   kel-test-server [--scenario FILE] [--port N] [--certificate-dir DIR] [--record FILE]
#include <fmt/format.h>
#include <signal.h>
#include <sys/prctl.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>

#include "kel_testing/scenario.hpp"
#include "kel_testing/test_server.hpp"
#include "recorded_request_json.hpp"

namespace {

struct Arguments {
  std::filesystem::path scenario = KEL_TESTING_DEMO_SCENARIO;
  kel_testing::TestServerOptions server;
  std::optional<std::filesystem::path> record;
};

constexpr std::string_view kUsage =
    "usage: kel-test-server [--scenario FILE] [--port N] [--certificate-dir DIR] "
    "[--record FILE]\n";

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[++i];
    if (option == "--scenario") {
      arguments.scenario = value;
    } else if (option == "--certificate-dir") {
      arguments.server.certificate_directory = value;
    } else if (option == "--record") {
      arguments.record = value;
    } else if (option == "--port") {
      const auto [end, error] =
          std::from_chars(value.data(), value.data() + value.size(), arguments.server.port);
      if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  const auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    fmt::print(stderr, "{}", kUsage);
    return 2;
  }
  // Blocked before any server thread exists, so only `sigwait` below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  // A test that crashes cannot stop its server; without this the server would outlive it and
  // hold the test's output open until the test runner's timeout.
  prctl(PR_SET_PDEATHSIG, SIGTERM);

  const auto scenario = kel_testing::load_scenario(arguments->scenario);
  if (!scenario) {
    fmt::print(stderr, "kel-test-server: {}\n", scenario.error().message);
    return 1;
  }
  if (arguments->server.certificate_directory) {
    std::error_code ignored;
    std::filesystem::create_directories(*arguments->server.certificate_directory, ignored);
  }
  auto server = kel_testing::TestServer::start(*scenario, arguments->server);
  if (!server) {
    fmt::print(stderr, "kel-test-server: {}\n", server.error().message);
    return 1;
  }

  std::ofstream record_file;
  std::mutex record_mutex;
  if (arguments->record) {
    record_file.open(*arguments->record, std::ios::trunc);
    server->on_answered([&](const kel_testing::RecordedRequest& request) {
      std::lock_guard lock(record_mutex);
      record_file << kel_testing::to_json_line(request) << '\n' << std::flush;
    });
  }

  // The login values are the scenario's demo data, printed so that a person can type them.
  fmt::print("Kel test server listening on {}:{}\n", kel_testing::kServerAddress, server->port());
  fmt::print("host: {}\n", server->host());
  fmt::print("port: {}\n", server->port());
  if (!scenario->users.empty()) {
    fmt::print("user: {}\n", scenario->users.front().name);
    fmt::print("password: {}\n", scenario->users.front().password);
  }
  fmt::print("certificate: {}\n", server->ca_pem_path().string());
  fmt::print("certificate (DER): {}\n", server->ca_der_path().string());
  // The same PEM text under the extension that the application's certificate dialog offers.
  fmt::print("certificate (crt): {}\n", server->certificates().authority.crt_path.string());
  fmt::print("ready\n");
  std::fflush(stdout);

  int received = 0;
  sigwait(&stop_signals, &received);
  server->stop();
  return 0;
}
