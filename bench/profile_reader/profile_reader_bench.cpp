// The profile reader placing a profile of 10^6 section vertices on position lines of 10, 100 and
// 1,000 segments, against GDAL merely reading the same features (open, walk, fetch every vertex)
// in the same run. Placement inserts the position line's vertices that a stretch passes, so it
// hands over more vertices than it reads: the figures are times, with the vertices read and
// placed given beside them.
//
// The profile is written once through OGR into a temporary folder: position lines of 10 km in a
// zigzag (one location file per segment count, the same length for each) and one horizon
// shapefile of 1000 lines of 1000 vertices each. The placement streams into a collection that
// only counts, so the figure is the reader's own cost.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <array>
#include <memory>

#include "../alternating_timing.hpp"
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
constexpr std::uint64_t section_vertices = std::uint64_t{lines} * vertices_per_line;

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
  Dataset dataset = *open_vector_dataset(path);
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

// Every benchmark processes the same section vertices, so items per second compare the times;
// `vertices_out` is how many the import handed over in one run, the position line's own part
// among them.
void BM_GdalReadsTheFeatures(benchmark::State& state) {
  profile();
  for (auto _ : state) benchmark::DoNotOptimize(read_with_gdal(profile().horizon));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(section_vertices));
}

void BM_ProfileReaderPlacesTheLines(benchmark::State& state) {
  profile();
  std::uint64_t placed = 0;
  for (auto _ : state) placed = place_profile(static_cast<int>(state.range(0)));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(section_vertices));
  state.counters["vertices_out"] = static_cast<double>(placed);
}

// Both in each iteration, in turn. `placement_over_read_time` is the placement's time over
// GDAL's read of the same file (1.0 would mean placing costs nothing beyond GDAL's reading);
// `placed_vertex_over_read_vertex_time` is the placement's time per vertex handed over against
// GDAL's time per vertex read. The argument is the number of the position line's segments.
void BM_PlacementAgainstGdalRead(benchmark::State& state) {
  profile();
  const int segments = static_cast<int>(state.range(0));
  std::uint64_t vertices_in = 0;
  std::uint64_t vertices_out = 0;
  bench_support::AlternatingTiming timing;
  for (auto _ : state) {
    timing.round([&] { vertices_out = place_profile(segments); },
                 [&] { vertices_in = read_with_gdal(profile().horizon); });
  }
  if (vertices_in != section_vertices) {
    state.SkipWithError("GDAL did not read every vertex the profile was written with");
    return;
  }
  const double time_ratio = timing.first_seconds() / timing.second_seconds();
  state.counters["vertices_in"] = static_cast<double>(vertices_in);
  state.counters["vertices_out"] = static_cast<double>(vertices_out);
  state.counters["placement_over_read_time"] = time_ratio;
  state.counters["placed_vertex_over_read_vertex_time"] =
      time_ratio * static_cast<double>(vertices_in) / static_cast<double>(vertices_out);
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
