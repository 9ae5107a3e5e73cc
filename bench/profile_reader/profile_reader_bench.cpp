// Section-line vertices placed per second for a profile of 10^6 vertices, against GDAL merely
// reading the same features (open, walk, fetch every vertex) in the same run, for position lines
// of 10, 100 and 1,000 segments.
//
// The profile is written once through OGR into a temporary folder: position lines of 10 km in a
// zigzag (one location file per segment count, the same length for each) and one horizon
// shapefile of 1000 lines of 1000 vertices each. The placement streams into a collection that
// only counts, so the figure is the reader's own cost.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <chrono>
#include <memory>

#include "../counting_collection.hpp"
#include "fixtures.hpp"
#include "kel_parsers/gdal_based/geometry_points.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/profiles.hpp"

namespace {

using namespace kel_parsers::gdal_based;
using bench_support::CountingCollection;
using kel_geometry::ErrorReport;

constexpr int lines = 1000;
constexpr int vertices_per_line = 1000;

constexpr std::array<int, 3> position_segments = {10, 100, 1000};

std::string location_file(int segments) {
  return fmt::format("B_location_{}.shp", segments);
}

// A zigzag along x from 0 to 10 km whose every second vertex stands aside by 30 % of a segment's
// width, so that each line has the same length whatever its number of segments.
std::string position_line_wkt(int segments) {
  const double width = 10000.0 / segments;
  std::string wkt = "LINESTRING (";
  for (int i = 0; i <= segments; ++i) {
    wkt += fmt::format("{}{} {}", i == 0 ? "" : ",", i * width, (i % 2) * 0.3 * width);
  }
  return wkt + ")";
}

struct BenchProfile {
  testing::TempFolder folder;
  std::string horizon;

  BenchProfile() {
    for (const int segments : position_segments) {
      testing::write_shapefile(folder / location_file(segments),
                               {"location",
                                wkbLineString,
                                25832,
                                {{"name", OFTString}},
                                {{position_line_wkt(segments), {std::string("B")}}}});
    }
    testing::Layer horizon_layer{"horizon", wkbLineString, 25832, {{"name", OFTString}}, {}};
    for (int line = 0; line < lines; ++line) {
      std::string wkt = "LINESTRING (";
      for (int v = 0; v < vertices_per_line; ++v) {
        const double x =
            (line * 7 + v * 9.9) - static_cast<int>((line * 7 + v * 9.9) / 10000) * 10000.0;
        wkt += fmt::format("{}{} {}", v == 0 ? "" : ",", x, 100 + line + v * 0.5);
      }
      wkt += ")";
      horizon_layer.rows.push_back({wkt, {fmt::format("H{}", line)}});
    }
    horizon = (folder / "B_horizon.shp").string();
    testing::write_shapefile(horizon, horizon_layer);
  }
};

const BenchProfile& profile() {
  static const auto instance = std::make_unique<BenchProfile>();
  return *instance;
}

// The baseline: GDAL opens the file and hands over every feature's vertices.
std::uint64_t read_with_gdal(const std::string& path) {
  Dataset dataset = *open_dataset(path);
  std::uint64_t count = 0;
  OGRLayerH layer = GDALDatasetGetLayer(dataset.get(), 0);
  OGR_L_ResetReading(layer);
  for (Feature feature = next_feature(layer); feature; feature = next_feature(layer)) {
    const auto points = collect_chained_points(OGR_F_GetGeometryRef(feature.get()));
    count += points.size();
    benchmark::DoNotOptimize(points.data());
  }
  return count;
}

std::uint64_t place_profile(int segments) {
  kel_parsers::ReaderImportOptions options;
  options.feature_name = std::string("B");
  options.gate_kind = kel_parsers::gate_kinds::AbsoluteScale{};
  options.line_files.push_back({"Horizon", profile().horizon});
  CountingCollection collection;
  auto done = profiles::import_profiles(
      profile().folder.path(), location_file(segments), options,
      [&](const kel_geometry::GeometryDescription&, std::vector<kel_geometry::GeometryProperty>)
          -> std::expected<kel_geometry::GeometryCollection*, ErrorReport> { return &collection; });
  if (!done) throw std::runtime_error(done.error().text());
  return collection.points;
}

void BM_GdalReadsTheFeatures(benchmark::State& state) {
  profile();
  std::uint64_t vertices = 0;
  for (auto _ : state) vertices += read_with_gdal(profile().horizon);
  state.SetItemsProcessed(static_cast<std::int64_t>(vertices));
}

void BM_ProfileReaderPlacesTheLines(benchmark::State& state) {
  profile();
  std::uint64_t vertices = 0;
  for (auto _ : state) vertices += place_profile(static_cast<int>(state.range(0)));
  state.SetItemsProcessed(static_cast<std::int64_t>(vertices));
}

// Both in each iteration: `placement_vs_gdal_read` is placed vertices per second divided by
// vertices GDAL reads per second (1.0 would mean placing costs nothing beyond GDAL's reading).
// The argument is the number of the position line's segments.
void BM_PlacementAgainstGdalRead(benchmark::State& state) {
  profile();
  const int segments = static_cast<int>(state.range(0));
  using Clock = std::chrono::steady_clock;
  double read_seconds = 0, place_seconds = 0;
  std::uint64_t read_vertices = 0, placed_vertices = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    read_vertices += read_with_gdal(profile().horizon);
    const auto t1 = Clock::now();
    placed_vertices += place_profile(segments);
    const auto t2 = Clock::now();
    read_seconds += std::chrono::duration<double>(t1 - t0).count();
    place_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double read_rate = static_cast<double>(read_vertices) / read_seconds;
  const double place_rate = static_cast<double>(placed_vertices) / place_seconds;
  state.counters["gdal_read_vertices_per_s"] = read_rate;
  state.counters["placed_vertices_per_s"] = place_rate;
  state.counters["placement_vs_gdal_read"] = place_rate / read_rate;
}

BENCHMARK(BM_GdalReadsTheFeatures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProfileReaderPlacesTheLines)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("segments")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000);
BENCHMARK(BM_PlacementAgainstGdalRead)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("segments")
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000);

}  // namespace
