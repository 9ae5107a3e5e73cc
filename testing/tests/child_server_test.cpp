// The kel-test-server binary with the demo scenario: it announces its port and certificate,
// serves over TLS, records calls without their secrets, and ends on request.
#include "kel_testing/child_server.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "server_test_support.hpp"

namespace kel_testing {
namespace {

using namespace test_support;

TEST(DemoScenario, ParsesAndDescribesALoginAndProfileClasses) {
  const auto scenario = load_scenario(KEL_TESTING_DEMO_SCENARIO);
  ASSERT_TRUE(scenario) << scenario.error().message;
  EXPECT_FALSE(scenario->users.empty());
  EXPECT_FALSE(scenario->reference_systems.empty());
  EXPECT_FALSE(scenario->pirk_elements.empty());
  EXPECT_EQ(scenario->feature_classes.at(0).type, proto::Profile);
}

TEST(ChildServer, ServesTheDemoScenarioAndRecordsCallsWithoutSecrets) {
  auto child = ChildServer::start(KEL_TESTING_DEMO_SCENARIO);
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(std::filesystem::exists(child->ca_der_path()));

  const auto scenario = load_scenario(KEL_TESTING_DEMO_SCENARIO);
  const auto& user = scenario->users.front();
  grpc::SslCredentialsOptions tls;
  std::ifstream file(child->ca_pem_path());
  tls.pem_root_certs.assign(std::istreambuf_iterator<char>(file), {});
  Stubs stubs(grpc::CreateChannel(child->target(), grpc::SslCredentials(tls)));
  proto::GetVersionResponse version;
  auto context = context_with(basic_authorization(user.name, user.password));
  ASSERT_TRUE(stubs.network->get_version(context.get(), {}, &version).ok());
  EXPECT_TRUE(version.response().semver().starts_with("3.11."));

  const auto requests = child->recorded_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, Method::get_version);
  EXPECT_EQ(requests[0].authorization_scheme, "Basic");
  EXPECT_EQ(requests[0].user, user.name);
  EXPECT_EQ(requests[0].status_code, 0);
  EXPECT_FALSE(requests[0].metadata_value("authorization"));

  const pid_t pid = child->pid();
  child->stop();
  EXPECT_NE(::kill(pid, 0), 0);  // reaped, so no such process is left
}

// True once `pid` has ended: gone, or a zombie waiting for whoever adopted it.
bool process_ended(pid_t pid) {
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto state = line.find(") ");
  return state != std::string::npos && line.at(state + 2) == 'Z';
}

TEST(ChildServer, EndsWithTheProcessThatStartedIt) {
  // A process that starts a server and dies without stopping it, as a crashing test does.
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);  // the server must not hold it open
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::close(report[0]);
    auto child = ChildServer::start(KEL_TESTING_DEMO_SCENARIO);
    const std::string text =
        child ? fmt::format("{} {}", child->pid(), child->ca_pem_path().parent_path().string())
              : std::string();
    [[maybe_unused]] const auto written = ::write(report[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  ::close(report[0]);
  ::waitpid(starter, nullptr, 0);

  const auto space = text.find(' ');
  ASSERT_NE(space, std::string::npos) << "the server did not start";
  const pid_t server = std::stoi(text.substr(0, space));
  const std::filesystem::path work = text.substr(space + 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!process_ended(server) && std::chrono::steady_clock::now() < deadline) {
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 10);  // nothing to wait on: the end is polled in short steps
  }
  const bool ended = process_ended(server);
  if (!ended) ::kill(server, SIGKILL);
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  EXPECT_TRUE(ended);
}

TEST(ChildServer, MissingBinaryIsReported) {
  ChildServerOptions options;
  options.binary = "/nonexistent/kel-test-server";
  const auto child = ChildServer::start(KEL_TESTING_DEMO_SCENARIO, options);
  ASSERT_FALSE(child);
}

}  // namespace
}  // namespace kel_testing
