// The processor time and steps SQLite takes for what the GeoPackage reader runs on sound files,
// against the bounds set by each file's size: the header inspection and the import of the last
// feature (which reads every feature before it) of a file of 10^6 point features, each with a
// name, of the same points read through a view that calls SQLite's string functions on each row,
// and of a file of a thousand layers of ten points. The counters give each run's share of
// each bound, which must stay at most a tenth, so that no load on the machine makes a sound file
// refused; beside them, the processor time the whole run took on its thread, of which SQLite's is a
// part.
//
// The GeoPackages are written once through OGR into a temporary folder.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.hpp"
#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/gdal_based/geopackage.hpp"
#include "kel_parsers/gdal_based/handles.hpp"

namespace {

using namespace kel_parsers::gdal_based;

constexpr int kPoints = 1'000'000;
constexpr int kLayers = 1000;
constexpr int kPointsPerLayer = 10;

const testing::TempFolder& folder() {
  static const testing::TempFolder made;
  return made;
}

// A figure of a run that failed would mislead.
[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "geopackage_work_bench: %s\n", text.c_str());
  std::abort();
}

testing::Layer point_layer(std::string name, int points, int first_name) {
  testing::Layer layer{std::move(name), wkbPoint, 25832, {{"name", OFTString}}, {}};
  layer.rows.reserve(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) {
    layer.rows.push_back({fmt::format("POINT ({} {})", 400000 + i % 1000, 5600000 + i / 1000),
                          {fmt::format("W{}", first_name + i)}});
  }
  return layer;
}

struct Package {
  std::filesystem::path path;
  // The name of the last feature of the last layer, which an import finds after reading all.
  std::string last_feature;
};

const Package& million_points() {
  static const Package written = [] {
    Package package{folder() / "points.gpkg", fmt::format("W{}", kPoints - 1)};
    testing::write_vector_file(package.path, "GPKG", {point_layer("wells", kPoints, 0)});
    return package;
  }();
  return written;
}

// The million points as a view, the package's one feature table, that matches, finds, replaces
// and trims in each name, as a sound file's view might derive columns from its table's.
const Package& million_viewed_points() {
  static const Package written = [] {
    Package package{folder() / "viewed.gpkg", million_points().last_feature};
    std::filesystem::copy_file(million_points().path, package.path);
    testing::run_geopackage_sql(
        package.path,
        {"CREATE VIEW named_wells AS SELECT fid, geom, name, name LIKE 'W%9' AS nine_ended, name "
         "GLOB 'W1*' AS first_hundred, instr(name, '99') AS nines_at, replace(name, 'W', 'well ') "
         "AS spelled, trim(name, 'W') AS number FROM wells",
         "INSERT INTO gpkg_contents (table_name, data_type, identifier, srs_id) SELECT "
         "'named_wells', data_type, 'named_wells', srs_id FROM gpkg_contents WHERE table_name = "
         "'wells'",
         "UPDATE gpkg_geometry_columns SET table_name = 'named_wells' WHERE table_name = 'wells'",
         "DELETE FROM gpkg_extensions WHERE table_name = 'wells'",
         "DELETE FROM gpkg_contents WHERE table_name = 'wells'"});
    return package;
  }();
  return written;
}

const Package& thousand_layers() {
  static const Package written = [] {
    Package package{folder() / "layers.gpkg", fmt::format("W{}", kLayers * kPointsPerLayer - 1)};
    std::vector<testing::Layer> layers;
    for (int i = 0; i < kLayers; ++i) {
      layers.push_back(
          point_layer(fmt::format("wells_{}", i), kPointsPerLayer, i * kPointsPerLayer));
    }
    testing::write_vector_file(package.path, "GPKG", layers);
    return package;
  }();
  return written;
}

double seconds(std::chrono::nanoseconds time) {
  return std::chrono::duration<double>(time).count();
}

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

using Read = std::expected<void, kel_geometry::ErrorReport> (*)(const Dataset&, const Package&);

// Opens the package as the readers do, runs `read` on it as they do once it is open, and counts
// the work of both against the file's bounds.
void measure(benchmark::State& state, const Package& package, Read read) {
  for (auto _ : state) {
    const double started = thread_seconds();
    auto dataset = open_vector_dataset(package.path);
    if (!dataset) fail(dataset.error().text());
    if (auto done = read(*dataset, package); !done) fail(done.error().text());
    const double taken = thread_seconds() - started;
    const kel_parsers::confinement::SqliteWork& work = *dataset->sqlite_work();
    state.counters["file_MB"] =
        static_cast<double>(std::filesystem::file_size(package.path)) / (1 << 20);
    state.counters["thread_s"] = taken;
    state.counters["sqlite_s"] = seconds(work.processor_time());
    state.counters["bound_s"] = seconds(work.bounds().processor_time);
    state.counters["time_share"] =
        seconds(work.processor_time()) / seconds(work.bounds().processor_time);
    state.counters["step_share"] =
        static_cast<double>(work.steps()) / static_cast<double>(work.bounds().steps);
  }
}

std::expected<void, kel_geometry::ErrorReport> inspect(const Dataset& dataset,
                                                       const Package& package) {
  auto listed = geopackage::list_headers_of(dataset, package.path.filename().string(),
                                            new_gdal_header_options(GdalGeometryKind::PointSet));
  if (!listed) return std::unexpected(std::move(listed.error()));
  return {};
}

std::expected<void, kel_geometry::ErrorReport> import_last(const Dataset& dataset,
                                                           const Package& package) {
  std::optional<kel_geometry::SubdividedGeometry> collection;
  kel_parsers::ReaderImportOptions options;
  options.feature_name = package.last_feature;
  return geopackage::import_from(
      dataset, package.path.filename().string(), options,
      [&](const kel_geometry::GeometryDescription& description,
          std::vector<kel_geometry::GeometryProperty> properties)
          -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
        collection.emplace(description, std::move(properties));
        return &*collection;
      });
}

struct Run {
  const char* name;
  const Package& (*package)();
  Read read;
};

constexpr Run kRuns[] = {
    {"InspectionOfAMillionPoints", million_points, inspect},
    {"ImportOfTheLastOfAMillionPoints", million_points, import_last},
    {"InspectionOfAMillionPointsThroughAView", million_viewed_points, inspect},
    {"ImportOfTheLastOfAMillionPointsThroughAView", million_viewed_points, import_last},
    {"InspectionOfAThousandLayers", thousand_layers, inspect},
    {"ImportOfTheLastOfAThousandLayers", thousand_layers, import_last},
};

// Registered before main, as BENCHMARK registers.
const bool registered = [] {
  for (const Run& run : kRuns) {
    benchmark::RegisterBenchmark(
        run.name, [run](benchmark::State& state) { measure(state, run.package(), run.read); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  return true;
}();

}  // namespace
