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
#include <expected>
#include <span>
#include <string>

#include "../trusting_channel.hpp"
#include "kel_network/sending_geometry/collection.hpp"
#include "kel_services.grpc.pb.h"
#include "kel_testing/basic_authorization.hpp"
#include "kel_testing/child_server.hpp"
#include "kel_testing/peak_memory.hpp"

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
    channel = bench_support::trusting_channel(child->target(), child->ca_pem_path());
    channels = bench_support::trusting_channel_pool(child->target(), child->ca_pem_path());
  }
  std::optional<kel_testing::ChildServer> child;
  // The bare writer's channel, and the upload's.
  std::shared_ptr<grpc::Channel> channel;
  std::shared_ptr<kel_network::ChannelPool> channels;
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

// Baseline: the messages our upload sends (collection header, part header, batches of 4096
// points, footers), built before the clock starts, written one by one through a ClientWriter.
class BareUpload {
 public:
  explicit BareUpload(std::int64_t points)
      : points_(points),
        collection_(new_part_id()),
        part_(new_part_id()),
        header_(make_header(options(), std::nullopt, proto::SubdividedGeometry, {}, std::nullopt,
                            collection_, std::nullopt)),
        part_header_(make_header(options(), std::nullopt, proto::PointSet, {}, std::nullopt, part_,
                                 collection_)),
        part_footer_(kel_network::make_footer_msg(kel_network::uuid_bytes(part_))),
        footer_(kel_network::make_footer_msg(kel_network::uuid_bytes(collection_))),
        stub_(KelFeatureApi::NewStub(server().channel)) {
    std::vector<kel_geometry::Point> batch(kBatchSize);
    for (std::size_t i = 0; i < kBatchSize; ++i) batch[i] = point_at(static_cast<std::int64_t>(i));
    full_ = kel_network::make_point_buffer_msg(part_, batch);
    rest_ = kel_network::make_point_buffer_msg(
        part_, std::span(batch).first(static_cast<std::size_t>(points) % kBatchSize));
  }

  // The seconds one upload took, or the text of its failure.
  std::expected<double, std::string> run() {
    const auto start = std::chrono::steady_clock::now();
    grpc::ClientContext context;
    context.AddMetadata("authorization", authorization());
    proto::CreateFeatureResponse reply;
    auto writer = stub_->create_feature2(&context, &reply);
    bool ok = writer->Write(header_) && writer->Write(part_header_);
    for (std::int64_t sent = 0; ok && sent + std::int64_t(kBatchSize) <= points_;
         sent += kBatchSize) {
      ok = writer->Write(full_, grpc::WriteOptions().set_buffer_hint());
    }
    ok = ok && (points_ % kBatchSize == 0 || writer->Write(rest_)) && writer->Write(part_footer_) &&
         writer->Write(footer_);
    writer->WritesDone();
    const auto status = writer->Finish();
    if (!ok || !status.ok()) return std::unexpected(status.error_message());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

 private:
  std::int64_t points_;
  kel_network::PartId collection_;
  kel_network::PartId part_;
  proto::CreateFeatureStream header_;
  proto::CreateFeatureStream part_header_;
  proto::CreateFeatureStream full_;
  proto::CreateFeatureStream rest_;
  proto::CreateFeatureStream part_footer_;
  proto::CreateFeatureStream footer_;
  std::unique_ptr<KelFeatureApi::Stub> stub_;
};

void BM_BareClientWriter(benchmark::State& state) {
  BareUpload bare(state.range(0));
  for (auto _ : state) {
    if (auto seconds = bare.run(); !seconds) {
      state.SkipWithError(seconds.error().c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The time ratio to the bare writer divides our time by the bare writer's for the same number of
// points, measured in the same iterations, a bare run after each measured one: both see the same
// load on the machine. Below 1 the upload is faster than the bare writer.
void BM_UploadCollection(benchmark::State& state) {
  const std::int64_t points = state.range(0);
  BareUpload bare(points);
  double peak_growth = 0.0;
  double elapsed = 0.0;
  double bare_elapsed = 0.0;
  const auto add_bare_run = [&] {
    auto seconds = bare.run();
    if (!seconds) {
      state.SkipWithError(seconds.error().c_str());
      return false;
    }
    bare_elapsed += *seconds;
    return true;
  };
  for (auto _ : state) {
    state.PauseTiming();
    const kel_testing::PeakMemory memory;
    auto [results, receiver] = kel_helper::make_bounded_channel<CreateCallHandle>(1);
    UploadTarget target{
        options(),
        UploadContext{.feature_property_ids = {},
                      .result_sender = std::move(results),
                      .connection = CreateCallConnection{
                          server().channels,
                          kel_network::metadata_preparer({{"authorization", authorization()}})}}};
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
    peak_growth = std::max(peak_growth, static_cast<double>(memory.growth_bytes()) / (1 << 20));
    if (!result) {
      state.SkipWithError(result.error().status.error_message().c_str());
      break;
    }
    // After the measured run, so that what the bare run leaves behind is not counted in its
    // memory.
    if (!add_bare_run()) break;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * points);
  state.counters["peak_rss_growth_MB"] = peak_growth;
  if (elapsed > 0.0 && bare_elapsed > 0.0) {
    state.counters["time_ratio_to_bare_writer"] = elapsed / bare_elapsed;
  }
}

}  // namespace

BENCHMARK(BM_BareClientWriter)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
// A run of 10^6 points takes a fraction of a second, so more of them even out a loaded machine.
BENCHMARK(BM_UploadCollection)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_UploadCollection)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
