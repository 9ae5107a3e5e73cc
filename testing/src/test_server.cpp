// Start, inspection and shutdown of the in-process test server.
#include "kel_testing/test_server.hpp"

#include <fmt/format.h>
#include <grpcpp/grpcpp.h>

#include <thread>

#include "call_gate.hpp"
#include "error_records.hpp"
#include "fault_plan.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "request_log.hpp"
#include "services.hpp"

namespace kel_testing {
namespace {

// Calls still running at stop get this long to end before gRPC cancels them.
constexpr std::chrono::milliseconds kShutdownGrace{500};

// Builds the error record when the fault is registered, so a fault whose record cannot be made is
// reported by start() or add_fault() and not in the middle of a call.
std::expected<PreparedFault, TestServerError> prepare(const Fault& fault) {
  PreparedFault prepared{fault, std::nullopt};
  if (fault.error) {
    auto record = make_error_record(*fault.error);
    if (!record) {
      return std::unexpected(TestServerError{
          fmt::format("fault of {}: {}", method_name(fault.method), record.error())});
    }
    prepared.error_record = std::move(*record);
  }
  return prepared;
}

}  // namespace

// Lives on the heap, so its members keep their addresses when a TestServer is moved. The order of
// the members matters: gate is built from store, faults, log and stop_signal and must follow them,
// and on destruction the server goes before the service and the gate that its calls use.
struct TestServer::State {
  explicit State(const Scenario& scenario)
      : store(scenario), gate(store, faults, log, stop_signal) {}

  // Set only when start() made the folder itself. As the first member it is destroyed last, so
  // generated certificate files stay on disk as long as the rest of the state.
  std::optional<TemporaryDirectory> certificate_folder;
  TestCertificates certificates;
  Store store;
  FaultPlan faults;
  RequestLog log;
  StopSignal stop_signal;
  CallGate gate;
  std::unique_ptr<grpc::Service> service;
  std::unique_ptr<grpc::Server> server;
  // Runs the shutdown that drain() began: gRPC's returns only once the calls in flight ended.
  std::thread draining;
  std::uint16_t port = 0;
};

// Works in a fixed order: faults, certificates, then the listening server. Every failure returns
// early, and the unique_ptr then frees whatever was built so far, including a temporary folder.
std::expected<TestServer, TestServerError> TestServer::start(const Scenario& scenario,
                                                             TestServerOptions options) {
  auto state = std::make_unique<State>(scenario);
  // The faults are in the plan before the server listens, so even the first call can meet them.
  for (const auto& fault : scenario.faults) {
    auto prepared = prepare(fault);
    if (!prepared) return std::unexpected(prepared.error());
    state->faults.add(std::move(*prepared));
  }

  // Ready-made certificates win over a directory; with neither, a temporary folder is created for
  // generated ones.
  if (options.certificates) {
    state->certificates = std::move(*options.certificates);
  } else {
    std::filesystem::path directory;
    if (options.certificate_directory) {
      directory = *options.certificate_directory;
    } else {
      auto folder = TemporaryDirectory::create("kel-test-server-");
      if (!folder) return std::unexpected(TestServerError{folder.error()});
      // The path is taken before the folder object is moved away, since the move leaves its source
      // with an empty path.
      directory = folder->path();
      // Without this move the local owner would delete the folder at the end of this block, before
      // the certificates are written.
      state->certificate_folder.emplace(std::move(*folder));
    }
    auto certificates = generate_test_certificates(directory);
    if (!certificates) return std::unexpected(TestServerError{certificates.error().message});
    state->certificates = std::move(*certificates);
  }

  grpc::SslServerCredentialsOptions tls;
  tls.pem_key_cert_pairs.push_back(
      {state->certificates.server_key_pem, state->certificates.server_certificate_pem});
  grpc::ServerBuilder builder;
  int port = 0;
  // gRPC fills in port during BuildAndStart, not here. With a requested port of 0 the system picks
  // a free one, and the value stays 0 when binding fails.
  builder.AddListeningPort(fmt::format("{}:{}", kServerAddress, options.port),
                           grpc::SslServerCredentials(tls), &port);
  builder.SetMaxReceiveMessageSize(kMaxReceiveMessageBytes);
  // Clients ping a quiet upload to learn that the server is still there; a server that counted
  // those pings as abuse would close the connection under a long upload.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MIN_RECV_PING_INTERVAL_WITHOUT_DATA_MS, 0);
  // Zero strikes means no limit on early pings.
  builder.AddChannelArgument(GRPC_ARG_HTTP2_MAX_PING_STRIKES, 0);
  if (options.max_concurrent_streams) {
    builder.AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS, *options.max_concurrent_streams);
  }
  state->service = make_services(state->gate);
  // The builder keeps only a raw pointer, so the service must outlive the server; State owns both.
  builder.RegisterService(state->service.get());
  state->server = builder.BuildAndStart();
  if (!state->server || port == 0) {
    return std::unexpected(TestServerError{
        fmt::format("The test server could not listen on {}:{}", kServerAddress, options.port)});
  }
  state->port = static_cast<std::uint16_t>(port);
  return TestServer(std::move(state));
}

TestServer::TestServer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moved-from object has no state left. It may be destroyed, stopped, drained or assigned to,
// but the accessors below would dereference null.
TestServer::TestServer(TestServer&&) noexcept = default;

TestServer& TestServer::operator=(TestServer&& other) noexcept {
  if (this != &other) {
    // The old server must be fully stopped before its State is freed; destroying a draining thread
    // that was not joined would end the program.
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

TestServer::~TestServer() {
  stop();
}

// Can be called repeatedly: after the first time the server pointer is null and the call returns
// at once. Only the server goes away, so the log, the store and the certificates can still be read
// afterwards.
void TestServer::stop() {
  if (!state_ || !state_->server) return;
  state_->stop_signal.stop();
  // drain() has already begun the shutdown, so this waits for that one, under the deadline given
  // to drain() instead of the 500 ms used here.
  if (state_->draining.joinable()) {
    state_->draining.join();
  } else {
    state_->server->Shutdown(std::chrono::system_clock::now() + kShutdownGrace);
  }
  state_->server->Wait();
  state_->server.reset();
}

// Returns at once while a thread carries out the blocking shutdown. A second call, or one after
// stop(), does nothing.
void TestServer::drain(std::chrono::milliseconds grace) {
  if (!state_ || !state_->server || state_->draining.joinable()) return;
  // The thread captures the server and not this object, so the TestServer may be moved meanwhile.
  // The pointer stays valid because stop() joins the thread before it resets the server.
  grpc::Server* server = state_->server.get();
  const auto deadline = std::chrono::system_clock::now() + grace;
  state_->draining = std::thread([server, deadline] { server->Shutdown(deadline); });
}

std::uint16_t TestServer::port() const {
  return state_->port;
}
std::string TestServer::host() const {
  return std::string(kServerHostName);
}
std::string TestServer::target() const {
  return fmt::format("{}:{}", kServerHostName, port());
}
const TestCertificates& TestServer::certificates() const {
  return state_->certificates;
}
const std::filesystem::path& TestServer::ca_pem_path() const {
  return state_->certificates.authority.pem_path;
}
const std::filesystem::path& TestServer::ca_der_path() const {
  return state_->certificates.authority.der_path;
}

// Trusts the test authority unless the caller passes other roots, for example to see the TLS
// handshake fail. The target uses the host name, which TLS compares with the server's certificate.
std::shared_ptr<grpc::Channel> TestServer::make_channel(std::optional<std::string> ca_pem) const {
  grpc::SslCredentialsOptions tls;
  tls.pem_root_certs = ca_pem ? *ca_pem : state_->certificates.authority.pem;
  grpc::ChannelArguments arguments;
  // The same limit as the server's for receiving, so a message too large for the server is refused
  // on the client's side.
  arguments.SetMaxSendMessageSize(kMaxReceiveMessageBytes);
  return grpc::CreateCustomChannel(target(), grpc::SslCredentials(tls), arguments);
}

std::vector<RecordedRequest> TestServer::recorded_requests() const {
  return state_->log.snapshot();
}

std::vector<RecordedRequest> TestServer::wait_for_answered_requests(
    std::size_t count, std::chrono::milliseconds timeout) const {
  return state_->log.wait_for_finished(count, timeout);
}

std::vector<UploadedFeature> TestServer::uploads() const {
  // The lambda returns by value, so the caller gets a copy that later calls to the server do not
  // change. The accessors below work the same way.
  return state_->store.read([](const StoreData& data) { return data.uploads; });
}

std::vector<Commit> TestServer::commits() const {
  return state_->store.read([](const StoreData& data) { return data.commits; });
}

std::vector<NodeLink> TestServer::pirk_links() const {
  return state_->store.read([](const StoreData& data) { return data.pirk_links; });
}

std::vector<FeatureClass> TestServer::feature_classes() const {
  return state_->store.read([](const StoreData& data) { return data.feature_classes; });
}

std::size_t TestServer::session_count() const {
  return state_->store.read([](const StoreData& data) { return data.sessions.size(); });
}

void TestServer::on_answered(std::function<void(const RecordedRequest&)> listener) {
  state_->log.set_listener(std::move(listener));
}

void TestServer::expire_sessions() {
  state_->store.expire_sessions();
}

// Works on a running server. When the fault cannot be prepared, the plan is left as it was.
std::expected<void, TestServerError> TestServer::add_fault(const Fault& fault) {
  auto prepared = prepare(fault);
  if (!prepared) return std::unexpected(prepared.error());
  state_->faults.add(std::move(*prepared));
  return {};
}

}  // namespace kel_testing
