// The whole profile upload (login, commit, per profile the shapefiles read, projected and
// streamed, the reply awaited) of 100 profiles with a section line of 10^4 vertices each, against
// the raw upload stream of the same points: one collection with one multi-line part per profile,
// its points pushed straight into the stream.
//
// The server runs as a child process. Both sides leave the same work to it: the raw stream names
// a commit made before the clock starts, so the server reads, reassembles and stores every profile
// of both, and the difference is the client's own. The ratio pairs each upload with a raw run
// made just before it.
#include <benchmark/benchmark.h>
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <optional>
#include <sstream>

#include "../demo_server_session.hpp"
#include "../run_folder.hpp"
#include "../trusting_channel.hpp"
#include "kel_network/sending_geometry/collection.hpp"
#include "kel_testing/basic_authorization.hpp"
#include "kel_testing/child_server.hpp"
#include "quenby/folder_scan.hpp"
#include "quenby/profile_headers.hpp"
#include "sample_profiles/sample_profiles.hpp"

namespace {

using namespace kel_network::sending_geometry;

constexpr std::size_t kProfiles = 100;
constexpr std::size_t kVertices = 10'000;

constexpr const char* kProgram = "profile_upload_bench";

// One server, one sample folder scanned once, for every run.
struct Fixture {
  Fixture() : session(kProgram, KEL_DEMO_SCENARIO) {
    auto written = quenby::samples::write_sample_profiles(folder(), {.profiles = kProfiles,
                                                                     .vertices_per_line = kVertices,
                                                                     .horizons_per_profile = 1,
                                                                     .faults = false,
                                                                     .misc = false});
    if (!written) bench_support::fail(kProgram, written.error());
    session.choose_folder(folder());
    auto& mask_value = **session.mask.lock();
    mask_value.location_prefix = "L_";
    mask_value.horizon_prefix = "H_";
    auto scanned = quenby::scan_profile_folder(session.folder, session.mask, session.files,
                                               quenby::read_profile_file_headers);
    if (!scanned) bench_support::fail(kProgram, scanned.error().text);

    const kel_testing::ChildServer& server = session.server();
    channels = bench_support::trusting_channel_pool(server.target(), server.ca_pem_path());
    // The raw stream's connection is made here, as the upload's login makes its own.
    if (!channels->lease().wait_until_ready(std::chrono::system_clock::now() +
                                            std::chrono::seconds(30))) {
      bench_support::fail(kProgram, "the raw stream's channel did not connect");
    }
    raw_commit_id = session.create_commit("raw stream");
  }

  static const std::filesystem::path& folder() { return bench_support::run_folder(kProgram); }

  bench_support::DemoServerSession session;
  std::shared_ptr<kel_network::ChannelPool> channels;
  std::int64_t raw_commit_id = 0;
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

std::string authorization() {
  return kel_testing::basic_authorization("demo", "demo");
}

constexpr double kPoints = static_cast<double>(kProfiles * kVertices);

// One create call per profile, as the upload makes, with the points pushed as they come.
bool stream_one_profile(std::size_t profile) {
  UploadOptions options;
  options.srs.set_srs_id(bench_support::kDemoReferenceSystem);
  options.feature_class_id = bench_support::kDemoProfileClass;
  options.commit_id = fixture().raw_commit_id;
  options.name = "raw";
  auto [results, receiver] = kel_helper::make_bounded_channel<CreateCallHandle>(1);
  UploadTarget target{
      options, UploadContext{.feature_property_ids = {},
                             .result_sender = std::move(results),
                             .connection = CreateCallConnection{
                                 fixture().channels, kel_network::metadata_preparer(
                                                         {{"authorization", authorization()}})}}};
  kel_geometry::GeometryDescription source;
  auto collection = open_collection(target, source, {});
  bool ok = collection && collection->create_multi_line({});
  std::uint64_t previous = 0;
  for (std::size_t i = 0; ok && i < kVertices; ++i) {
    const double d = static_cast<double>(i);
    auto id = collection->push_point({4.4e5 + d * 0.65, 5.42e6 + profile * 2000.0 + d * 0.1,
                                      -150.0 - std::sin(d * 6e-4) * 40.0});
    ok = id.has_value() && (i == 0 || collection->push_segment({previous, *id}).has_value());
    if (ok) previous = *id;
  }
  ok = ok && finish_collection(std::move(*collection)).has_value();
  auto call = receiver.try_receive();
  if (!ok || !call) return false;
  // Stored, as the upload's profiles are, not refused.
  auto reply = call->wait();
  return reply && reply->response.has_response();
}

// The seconds of one raw run of every profile, or none when a stream failed.
std::optional<double> raw_run_seconds() {
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t profile = 0; profile < kProfiles; ++profile) {
    if (!stream_one_profile(profile)) return std::nullopt;
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RawUploadStream(benchmark::State& state) {
  // The server and the sample folder are made before the clock starts, not in the first run.
  fixture();
  double elapsed = 0.0;
  for (auto _ : state) {
    const auto seconds = raw_run_seconds();
    if (!seconds) {
      state.SkipWithError("the raw upload failed");
      return;
    }
    elapsed += *seconds;
  }
  state.counters["points_per_s"] = kPoints * static_cast<double>(state.iterations()) / elapsed;
}

void BM_ProfileUpload(benchmark::State& state) {
  Fixture& f = fixture();
  std::ostringstream progress;
  double elapsed = 0.0;
  double raw_elapsed = 0.0;
  for (auto _ : state) {
    // A raw run right before each upload, off the upload's clock: a load that comes and goes on
    // a shared machine weighs on both sides of the ratio alike.
    state.PauseTiming();
    const auto raw_seconds = raw_run_seconds();
    state.ResumeTiming();
    if (!raw_seconds) {
      state.SkipWithError("the raw upload failed");
      return;
    }
    raw_elapsed += *raw_seconds;
    progress.str("");
    const auto start = std::chrono::steady_clock::now();
    auto answer = f.session.upload_profiles(progress);
    elapsed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!answer || *answer != bench_support::every_profile_uploaded(kProfiles)) {
      state.SkipWithError(answer ? answer->c_str() : answer.error().text.c_str());
      return;
    }
  }
  const double seconds = elapsed / static_cast<double>(state.iterations());
  state.counters["profiles_per_s"] = static_cast<double>(kProfiles) / seconds;
  state.counters["points_per_s"] = kPoints / seconds;
  state.counters["ratio_to_raw_stream"] = raw_elapsed / elapsed;
}

}  // namespace

BENCHMARK(BM_RawUploadStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ProfileUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
