// The processor time and steps SQLite takes for GDAL's own queries on a sound GeoPackage of 10^6
// point features, each with a name, against the bounds set by the file's size: opening it,
// counting its features, its extent, and fetching every feature whole, as the readers do. The
// counters give the work's share of each bound, which must stay far below 1.
//
// The GeoPackage is written once through OGR into a temporary folder.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <filesystem>

#include "fixtures.hpp"
#include "kel_parsers/gdal_based/handles.hpp"

namespace {

using namespace kel_parsers::gdal_based;

constexpr int kFeatures = 1'000'000;

struct BenchPackage {
  testing::TempFolder folder;
  std::filesystem::path path = folder / "wells.gpkg";

  BenchPackage() {
    testing::Layer wells{"wells", wkbPoint, 25832, {{"name", OFTString}}, {}};
    wells.rows.reserve(kFeatures);
    for (int i = 0; i < kFeatures; ++i) {
      wells.rows.push_back({fmt::format("POINT ({} {})", 400000 + i % 1000, 5600000 + i / 1000),
                            {fmt::format("W{}", i)}});
    }
    testing::write_vector_file(path, "GPKG", {wells});
  }
};

const BenchPackage& package() {
  static const BenchPackage written;
  return written;
}

double seconds(std::chrono::nanoseconds time) {
  return std::chrono::duration<double>(time).count();
}

void GdalQueriesOnAMillionFeatures(benchmark::State& state) {
  const BenchPackage& written = package();
  for (auto _ : state) {
    auto dataset = open_vector_dataset(written.path);
    if (!dataset) {
      state.SkipWithError(dataset.error().text().c_str());
      return;
    }
    OGRLayerH layer = GDALDatasetGetLayer(dataset->get(), 0);
    OGREnvelope extent{};
    benchmark::DoNotOptimize(OGR_L_GetFeatureCount(layer, 1));
    benchmark::DoNotOptimize(OGR_L_GetExtent(layer, &extent, 1));
    std::int64_t read = 0;
    for (;;) {
      auto feature = next_whole_feature(layer, "wells.gpkg");
      if (!feature) {
        state.SkipWithError(feature.error().text().c_str());
        return;
      }
      if (!*feature) break;
      ++read;
    }
    const kel_parsers::confinement::SqliteWork& work = *dataset->sqlite_work();
    state.counters["features"] = static_cast<double>(read);
    state.counters["file_MB"] =
        static_cast<double>(std::filesystem::file_size(written.path)) / (1 << 20);
    state.counters["sqlite_s"] = seconds(work.processor_time());
    state.counters["bound_s"] = seconds(work.bounds().processor_time);
    state.counters["time_share"] =
        seconds(work.processor_time()) / seconds(work.bounds().processor_time);
    state.counters["step_share"] =
        static_cast<double>(work.steps()) / static_cast<double>(work.bounds().steps);
  }
}
BENCHMARK(GdalQueriesOnAMillionFeatures)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
