// The client's peak memory while it refuses a reply far over its size limit: a hostile server
// answers every list_srs call with a 100 MiB message, and the connection's memory quota must drop
// the call ("Buffers full") long before the reply is held whole. The figure to watch is
// peak_rss_growth_MB against the reply size; a few times the 4 MiB message limit is the usual
// result.
//
// The server runs as a child process, so the memory measured is the client's alone.
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "../trusting_channel.hpp"
#include "kel_services.grpc.pb.h"
#include "kel_testing/basic_authorization.hpp"
#include "kel_testing/child_server.hpp"
#include "kel_testing/peak_memory.hpp"
#include "kel_testing/temporary_directory.hpp"

namespace {

constexpr std::size_t kHugeReply = std::size_t{100} << 20;

[[noreturn]] void give_up(const std::string& what) {
  std::fprintf(stderr, "reply_memory_bench: %s\n", what.c_str());
  std::abort();
}

// The demo server with a fault that pads every list_srs reply to kHugeReply bytes.
struct HostileServer {
  HostileServer() {
    auto created = kel_testing::TemporaryDirectory::create("huge-reply-bench");
    if (!created) give_up(created.error());
    folder.emplace(std::move(*created));
    auto scenario = nlohmann::json::parse(std::ifstream(KEL_DEMO_SCENARIO));
    scenario["faults"] = {{{"method", "list_srs"}, {"reply_size", kHugeReply}}};
    const auto scenario_path = folder->path() / "huge_replies.json";
    std::ofstream(scenario_path) << scenario.dump();
    auto started = kel_testing::ChildServer::start(scenario_path);
    if (!started) give_up(started.error().message);
    child.emplace(std::move(*started));
    channel = bench_support::trusting_channel(child->target(), child->ca_pem_path());
  }
  std::optional<kel_testing::TemporaryDirectory> folder;
  std::optional<kel_testing::ChildServer> child;
  std::shared_ptr<grpc::Channel> channel;
};

void BM_RefusedHugeReply(benchmark::State& state) {
  static HostileServer server;
  auto stub = KelSrsApi::NewStub(server.channel);
  double peak_growth = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const kel_testing::PeakMemory memory;
    state.ResumeTiming();
    grpc::ClientContext context;
    context.AddMetadata("authorization", kel_testing::basic_authorization("demo", "demo"));
    proto::ListSrsResponse reply;
    const auto status = stub->list_srs(&context, proto::ListSrsRequest(), &reply);
    state.PauseTiming();
    if (status.error_code() != grpc::StatusCode::RESOURCE_EXHAUSTED ||
        status.error_message() != "Buffers full") {
      state.SkipWithError(
          ("the quota did not refuse the reply: " + status.error_message()).c_str());
      break;
    }
    peak_growth = std::max(peak_growth, static_cast<double>(memory.growth_bytes()) / (1 << 20));
    state.ResumeTiming();
  }
  state.counters["peak_rss_growth_MB"] = peak_growth;
  state.counters["reply_MB"] = static_cast<double>(kHugeReply) / (1 << 20);
}

}  // namespace

BENCHMARK(BM_RefusedHugeReply)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
