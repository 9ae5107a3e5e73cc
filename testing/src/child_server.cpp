// Spawning the server binary, reading its announced port and certificate, and ending it.
#include "kel_testing/child_server.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>

#include "kel_testing/child_process.hpp"
#include "recorded_request_json.hpp"

namespace kel_testing {
namespace {

// Runs the server binary as a child process and holds what a test needs to reach it. start()
// spawns the binary with a temporary directory of its own, then reads its output line by line,
// keeping the announced port and certificate path. The object owns the directory, the process id
// and the output descriptor. A value of -1 marks the last two as gone, and the moves, stop(),
// pause() and resume() rely on that mark. The requests the child recorded are read back from a
// file in the same directory.
constexpr std::chrono::milliseconds kStopTimeout{5'000};
constexpr std::string_view kPortPrefix = "port: ";
constexpr std::string_view kCertificatePrefix = "certificate: ";
constexpr std::string_view kReadyLine = "ready";

std::filesystem::path record_file(const TemporaryDirectory& work) {
  return work.path() / "requests.jsonl";
}

// Reads one line within the deadline; nothing when the deadline passed or the output ended.
std::optional<std::string> read_line(int fd, std::string& pending,
                                     std::chrono::steady_clock::time_point deadline) {
  while (true) {
    // Buffered text is searched before any waiting, so two lines that arrive in one read come out
    // in two calls. With "port: 5\nrea" pending, this call returns "port: 5" and leaves "rea" for
    // the next one.
    if (const auto end = pending.find('\n'); end != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      return line;
    }
    // The time left is worked out anew each round, so neither an interrupted call nor output
    // without a line break extends the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd descriptor{fd, POLLIN, 0};
    const int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[512];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return std::nullopt;
    pending.append(buffer, static_cast<std::size_t>(count));
  }
}

// Waits for the child to end; false if it still runs after `timeout`.
bool reap(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    const pid_t result = ::waitpid(pid, &status, WNOHANG);
    // A waitpid failure other than an interruption, such as ECHILD for a child already collected,
    // also counts as ended, since nothing is left to wait for. A result of 0 means the child still
    // runs.
    if (result == pid || (result < 0 && errno != EINTR)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // The child has no descriptor to wait on, so its end is polled in short steps.
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, 10);
  }
}

}  // namespace

std::filesystem::path default_test_server_binary() {
#ifdef KEL_TEST_SERVER_BINARY
  return KEL_TEST_SERVER_BINARY;
#else
  return "kel-test-server";
#endif
}

std::expected<ChildServer, TestServerError> ChildServer::start(
    const std::filesystem::path& scenario_file, ChildServerOptions options) {
  auto work = TemporaryDirectory::create("kel-child-server-");
  if (!work) return std::unexpected(TestServerError{work.error()});

  const std::string binary = options.binary.string();
  auto spawned =
      spawn_with_output({binary, "--scenario", scenario_file.string(), "--certificate-dir",
                         work->path().string(), "--record", record_file(*work).string()});
  if (!spawned) return std::unexpected(TestServerError{std::move(spawned.error())});
  // From here on the object owns the process and the descriptor, so the failing return below ends
  // the child through the destructor.
  ChildServer child(std::move(*work), spawned->pid, spawned->output);

  // One deadline covers the whole startup; it does not begin again with each line.
  const auto deadline = std::chrono::steady_clock::now() + options.startup_timeout;
  std::string pending;
  while (auto line = read_line(child.output_, pending, deadline)) {
    if (*line == kReadyLine) break;
    if (line->starts_with(kPortPrefix)) {
      const auto digits = std::string_view(*line).substr(kPortPrefix.size());
      // Text that is no number, or one too large for the port's type, leaves port_ as it was, and
      // the check for 0 after the loop then reports the failure.
      std::from_chars(digits.data(), digits.data() + digits.size(), child.port_);
    } else if (line->starts_with(kCertificatePrefix)) {
      child.ca_pem_path_ = line->substr(kCertificatePrefix.size());
    }
  }
  if (child.port_ == 0 || child.ca_pem_path_.empty()) {
    return std::unexpected(
        TestServerError{fmt::format("{} did not announce its port and certificate", binary)});
  }
  // The local object is moved into the result, which leaves it without a process, so its
  // destructor does not stop the server just started.
  return child;
}

ChildServer::ChildServer(TemporaryDirectory work, pid_t pid, int output)
    : work_(std::move(work)), pid_(pid), output_(output) {}

ChildServer::ChildServer(ChildServer&& other) noexcept
    : work_(std::move(other.work_)),
      pid_(std::exchange(other.pid_, -1)),
      output_(std::exchange(other.output_, -1)),
      port_(other.port_),
      ca_pem_path_(std::move(other.ca_pem_path_)) {}

ChildServer& ChildServer::operator=(ChildServer&& other) noexcept {
  if (this != &other) {
    // The server held so far is ended first: its process and descriptor would otherwise lose their
    // owner, and it was given paths inside the directory replaced next.
    stop();
    work_ = std::move(other.work_);
    pid_ = std::exchange(other.pid_, -1);
    output_ = std::exchange(other.output_, -1);
    port_ = other.port_;
    ca_pem_path_ = std::move(other.ca_pem_path_);
  }
  return *this;
}

ChildServer::~ChildServer() {
  stop();
}

void ChildServer::stop() {
  // A child stopped by pause() acts on SIGTERM only once it continues, hence the SIGCONT right
  // after it. One that outlasts the timeout is killed, and reaped again so that it does not stay
  // behind as a zombie.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::kill(pid_, SIGCONT);
    if (!reap(pid_, kStopTimeout)) {
      ::kill(pid_, SIGKILL);
      reap(pid_, kStopTimeout);
    }
    // A second call, such as the destructor's after an explicit stop(), must not signal a process
    // that has since been given the same id.
    pid_ = -1;
  }
  if (output_ >= 0) {
    ::close(output_);
    output_ = -1;
  }
}

void ChildServer::pause() {
  if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return;
  // SIGSTOP takes effect asynchronously; a caller that goes on at once could still be answered
  // by threads that have not stopped yet. The stop report comes once every thread has stopped.
  int status = 0;
  while (::waitpid(pid_, &status, WUNTRACED) < 0 && errno == EINTR) {
  }
}

void ChildServer::resume() {
  // kill() with -1 would signal every process the caller may signal, so the mark for a missing
  // child must not reach it.
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

std::string ChildServer::target() const {
  return fmt::format("{}:{}", kServerHostName, port_);
}

std::filesystem::path ChildServer::ca_der_path() const {
  // The path is only derived from the announced one, "/x/ca.pem" giving "/x/ca.der"; whether the
  // file exists is not checked.
  return std::filesystem::path(ca_pem_path_).replace_extension(".der");
}

std::vector<RecordedRequest> ChildServer::recorded_requests() const {
  std::vector<RecordedRequest> requests;
  if (!work_) return requests;
  std::ifstream file(record_file(*work_));
  std::string line;
  while (std::getline(file, line)) {
    // A line that does not parse is skipped rather than failing the whole read. If the file cannot
    // be opened, the loop never runs and the list stays empty.
    if (auto request = from_json_line(line)) requests.push_back(std::move(*request));
  }
  return requests;
}

}  // namespace kel_testing
