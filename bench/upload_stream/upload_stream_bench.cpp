// Points streamed to the Kel test server over TLS through the upload collection, against the
// same stream of pre-built messages pushed through a bare gRPC ClientWriter, and the client's
// peak memory for 10^6 and 10^7 points, which must stay flat.
//
// The server runs as a child process. The uploads name a commit that does not exist: the server
// reads and reassembles every message, then refuses to store the feature, so repeated runs do
// not pile up in its memory.
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "kel_network/sending_geometry/collection.hpp"
#include "kel_services.grpc.pb.h"
#include "kel_testing/basic_authorization.hpp"
#include "kel_testing/child_server.hpp"

namespace {

using namespace kel_network::sending_geometry;

constexpr std::int64_t kMissingCommit = 999'999;

std::string authorization() {
  return kel_testing::basic_authorization("demo", "demo");
}

struct Server {
  Server() {
    auto started = kel_testing::ChildServer::start(KEL_DEMO_SCENARIO);
    if (!started) {
      std::fprintf(stderr, "test server: %s\n", started.error().message.c_str());
      std::abort();
    }
    child.emplace(std::move(*started));
    std::ifstream file(child->ca_pem_path());
    std::stringstream pem;
    pem << file.rdbuf();
    grpc::SslCredentialsOptions tls;
    tls.pem_root_certs = pem.str();
    grpc::ChannelArguments arguments;
    kel_network::set_client_channel_arguments(arguments);
    channel = grpc::CreateCustomChannel(child->target(), grpc::SslCredentials(tls), arguments);
  }
  std::optional<kel_testing::ChildServer> child;
  std::shared_ptr<grpc::Channel> channel;
};

Server& server() {
  static Server instance;
  return instance;
}

UploadOptions options() {
  UploadOptions result;
  result.srs.set_srs_id(25832);
  result.feature_class_id = 10;
  result.commit_id = kMissingCommit;
  result.name = "benchmark";
  return result;
}

kel_geometry::Point point_at(std::int64_t i) {
  const double d = static_cast<double>(i);
  return {4.5e5 + d * 0.25, 5.7e6 - d * 0.5, -1200.0 + d * 0.125};
}

// The peak resident memory is reset before a run and read after it (Linux).
void reset_peak_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
double resident_megabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0)
      return std::stod(line.substr(std::string(field).size())) / 1024.0;
  }
  return 0.0;
}

double bare_points_per_second = 0.0;

// Baseline: the messages our upload sends (collection header, part header, batches of 4096
// points, footers), built before the clock starts, written one by one through a ClientWriter.
void BM_BareClientWriter(benchmark::State& state) {
  const std::int64_t points = state.range(0);
  const kel_network::PartId collection = new_part_id();
  const kel_network::PartId part = new_part_id();
  std::vector<kel_geometry::Point> batch(kBatchSize);
  for (std::size_t i = 0; i < kBatchSize; ++i) batch[i] = point_at(static_cast<std::int64_t>(i));
  const auto header = make_header(options(), std::nullopt, proto::SubdividedGeometry, {},
                                  std::nullopt, collection, std::nullopt);
  const auto part_header =
      make_header(options(), std::nullopt, proto::PointSet, {}, std::nullopt, part, collection);
  const auto full = kel_network::make_point_buffer_msg(part, batch);
  const auto rest = kel_network::make_point_buffer_msg(
      part, std::span(batch).first(static_cast<std::size_t>(points) % kBatchSize));
  const auto part_footer = kel_network::make_footer_msg(kel_network::uuid_bytes(part));
  const auto footer = kel_network::make_footer_msg(kel_network::uuid_bytes(collection));
  auto stub = KelFeatureApi::NewStub(server().channel);
  double elapsed = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    grpc::ClientContext context;
    context.AddMetadata("authorization", authorization());
    proto::CreateFeatureResponse reply;
    auto writer = stub->create_feature2(&context, &reply);
    bool ok = writer->Write(header) && writer->Write(part_header);
    for (std::int64_t sent = 0; ok && sent + std::int64_t(kBatchSize) <= points;
         sent += kBatchSize) {
      ok = writer->Write(full, grpc::WriteOptions().set_buffer_hint());
    }
    ok = ok && (points % kBatchSize == 0 || writer->Write(rest)) && writer->Write(part_footer) &&
         writer->Write(footer);
    writer->WritesDone();
    const auto status = writer->Finish();
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok || !status.ok()) state.SkipWithError(status.error_message().c_str());
  }
  state.SetItemsProcessed(state.iterations() * points);
  bare_points_per_second = static_cast<double>(state.iterations() * points) / elapsed;
}

void BM_UploadCollection(benchmark::State& state) {
  const std::int64_t points = state.range(0);
  double peak_growth = 0.0;
  double elapsed = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const double before = resident_megabytes("VmRSS:");
    reset_peak_memory();
    auto [results, receiver] = kel_helper::make_bounded_channel<CreateCallHandle>(1);
    UploadTarget target{
        options(), UploadContext{.feature_property_ids = {},
                                 .result_sender = std::move(results),
                                 .connection = CreateCallConnection{
                                     server().channel, kel_network::single_attempt_runner(
                                                           {{"authorization", authorization()}})}}};
    kel_geometry::GeometryDescription source;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    auto collection = open_collection(target, source, {});
    bool ok = collection && collection->create_pointset({});
    for (std::int64_t i = 0; ok && i < points; ++i)
      ok = collection->push_point(point_at(i)).has_value();
    ok = ok && finish_collection(std::move(*collection)).has_value();
    auto call = receiver.try_receive();
    if (!ok || !call) {
      state.SkipWithError("the upload failed");
      break;
    }
    const auto result = call->wait();
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    peak_growth = std::max(peak_growth, resident_megabytes("VmHWM:") - before);
    state.ResumeTiming();
    if (!result) state.SkipWithError(result.error().status.error_message().c_str());
  }
  state.SetItemsProcessed(state.iterations() * points);
  state.counters["peak_rss_growth_MB"] = peak_growth;
  // Points per second against the bare writer's, measured earlier in this run.
  if (bare_points_per_second > 0.0 && elapsed > 0.0) {
    state.counters["ratio_to_bare_writer"] =
        static_cast<double>(state.iterations() * points) / elapsed / bare_points_per_second;
  }
}

}  // namespace

BENCHMARK(BM_BareClientWriter)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_UploadCollection)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
