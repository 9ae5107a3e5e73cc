// Sound GIS files read through the calls the application and the import driver make, whatever
// runs behind them: for each file its header inspection (parse_file_header) and the import of its
// last feature (kelr_create_feature), which walks every feature before it, of
//   - a GeoPackage of 10^6 named points,
//   - a GeoPackage of a thousand layers of ten named points,
//   - a GeoJSON of 200 MiB of named ten-vertex lines, read as the shapefile format reads any
//     self-contained vector file,
//   - a shapefile of 10^6 named points;
// and a profile folder of a thousand small shapefiles (250 profiles of a location, horizon, fault
// and misc file each), scanned as the main view's mask command scans it and uploaded as the
// page's upload command does, over TLS to the Kel test server.
//
// Each run gives per step and for the whole workload its wall seconds (`*wall_s`) and processor
// seconds (`*cpu_s`): those of this process and of every process it starts, running or ended,
// since an import may read its files in processes of its own. The test server is a child process
// too; its seconds are kept apart (`server_cpu_s`): it only stores what the steps send, the same
// work however the files are read. `load` is the machine's one-minute load average at the end of
// the run, which other programs share.
//
// Run: cmake --build --preset release -j 3 --target gis_reading_bench
//      build/release/bench/gis_reading/gis_reading_bench --benchmark_repetitions=3
// The files are written once per run into a temporary folder before any is read: the GeoPackages
// and the shapefile through OGR, the GeoJSON as the text it is.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../demo_server_session.hpp"
#include "../process_cpu.hpp"
#include "../run_folder.hpp"
#include "fixtures.hpp"
#include "kel_api/driver/file_import.hpp"
#include "kel_api/driver/header_inspection.hpp"
#include "kel_api/feature_api.hpp"
#include "quenby/workflow_commands.hpp"
#include "sample_profiles/sample_profiles.hpp"

namespace {

namespace fixtures = kel_parsers::gdal_based::testing;
using kel3_api::InputFormat;

constexpr const char* kProgram = "gis_reading_bench";

// The server's geometry types the files' features are asked as, and the demo's class of
// subdivided geometry, which takes either.
constexpr std::int32_t kPointSetType = 0;
constexpr std::int32_t kMultiLineType = 2;
constexpr std::int64_t kSurfaceClass = 20;

constexpr int kMillion = 1'000'000;
constexpr int kLayers = 1000;
constexpr int kPointsPerLayer = 10;
constexpr std::uintmax_t kGeoJsonBytes = std::uintmax_t{200} << 20;
constexpr int kVerticesPerLine = 10;
constexpr std::size_t kProfiles = 250;
constexpr std::size_t kProfileShapefiles = 4 * kProfiles;
constexpr const char* kProfileMasks = R"([["L_","","H_","","F_","","M_",""],null,null])";

[[noreturn]] void fail(const std::string& text) {
  bench_support::fail(kProgram, text);
}

const std::filesystem::path& run_folder() {
  return bench_support::run_folder(kProgram);
}

bench_support::DemoServerSession& session() {
  static bench_support::DemoServerSession started(kProgram, KEL_DEMO_SCENARIO);
  return started;
}

// The client the imports share and the commit they store their features under, made before any
// import is timed, as a user is logged in before choosing a file.
struct ImportLogin {
  kel3_api::ApiClient client = session().connect();
  std::int64_t commit_id = session().create_commit("imports");
};

ImportLogin& import_login() {
  static ImportLogin made;
  return made;
}

// A file as the steps read it: the format it is chosen as, the geometry type its features are
// asked as, and what a whole read finds.
struct VectorFile {
  std::filesystem::path path;
  InputFormat format;
  std::int32_t geometry_type;
  std::size_t features;
  std::string last_feature;
};

std::string well_name(int index) {
  return fmt::format("W{}", index);
}

// `wells` points named from `first_name` on, each with a depth, on a 2 m grid.
fixtures::Layer well_layer(std::string name, int wells, int first_name) {
  fixtures::Layer layer{std::move(name),
                        wkbPoint,
                        bench_support::kDemoReferenceSystem,
                        {{"name", OFTString}, {"depth", OFTReal}},
                        {}};
  layer.rows.reserve(static_cast<std::size_t>(wells));
  for (int i = 0; i < wells; ++i) {
    layer.rows.push_back(
        {fmt::format("POINT ({} {})", 400000 + i % 1000 * 2, 5600000 + i / 1000 * 2),
         {well_name(first_name + i), -100.0 - i % 700}});
  }
  return layer;
}

const VectorFile& million_point_geopackage() {
  static const VectorFile written = [] {
    VectorFile file{run_folder() / "points.gpkg", InputFormat::GPKG, kPointSetType, kMillion,
                    well_name(kMillion - 1)};
    fixtures::write_vector_file(file.path, "GPKG", {well_layer("wells", kMillion, 0)});
    return file;
  }();
  return written;
}

const VectorFile& thousand_layer_geopackage() {
  static const VectorFile written = [] {
    constexpr int kFeatures = kLayers * kPointsPerLayer;
    VectorFile file{run_folder() / "layers.gpkg", InputFormat::GPKG, kPointSetType, kFeatures,
                    well_name(kFeatures - 1)};
    std::vector<fixtures::Layer> layers;
    for (int i = 0; i < kLayers; ++i) {
      layers.push_back(
          well_layer(fmt::format("wells_{}", i), kPointsPerLayer, i * kPointsPerLayer));
    }
    fixtures::write_vector_file(file.path, "GPKG", layers);
    return file;
  }();
  return written;
}

const VectorFile& million_record_shapefile() {
  static const VectorFile written = [] {
    VectorFile file{run_folder() / "wells.shp", InputFormat::SHP, kPointSetType, kMillion,
                    well_name(kMillion - 1)};
    fixtures::write_shapefile(file.path, well_layer("wells", kMillion, 0));
    return file;
  }();
  return written;
}

// Named lines of kVerticesPerLine vertices in ETRS89 / UTM zone 32N, as the file's own "crs"
// member says, until the file holds kGeoJsonBytes.
const VectorFile& large_geojson() {
  static const VectorFile written = [] {
    VectorFile file{run_folder() / "lines.geojson", InputFormat::SHP, kMultiLineType, 0, ""};
    std::ofstream out(file.path, std::ios::binary);
    std::string text =
        fmt::format(R"({{"type":"FeatureCollection","crs":{{"type":"name","properties":{{"name":)"
                    R"("urn:ogc:def:crs:EPSG::{}"}}}},"features":[)",
                    bench_support::kDemoReferenceSystem);
    std::uintmax_t bytes = 0;
    for (int i = 0; bytes + text.size() < kGeoJsonBytes; ++i) {
      if (i > 0) text += ',';
      file.last_feature = fmt::format("S{}", i);
      fmt::format_to(std::back_inserter(text),
                     R"({{"type":"Feature","properties":{{"name":"{}","depth":{}}},)"
                     R"("geometry":{{"type":"LineString","coordinates":[)",
                     file.last_feature, -150.5 - i % 900);
      for (int v = 0; v < kVerticesPerLine; ++v) {
        fmt::format_to(std::back_inserter(text), "{}[{:.2f},{:.2f}]", v > 0 ? "," : "",
                       400000.0 + i % 1000 * 20 + v * 1.75, 5600000.0 + i / 1000 * 20 + v * 0.5);
      }
      text += "]}}";
      ++file.features;
      if (text.size() >= (1 << 20)) {
        out << text;
        bytes += text.size();
        text.clear();
      }
    }
    out << text << "]}";
    if (!out.flush()) fail("cannot write " + file.path.string());
    return file;
  }();
  return written;
}

// A thousand profile shapefiles with their side files, in a folder of their own: the scan reads
// every file of the folder.
const std::filesystem::path& profile_folder() {
  static const std::filesystem::path written = [] {
    const std::filesystem::path folder = run_folder() / "profiles";
    auto profiles = quenby::samples::write_sample_profiles(folder, {.profiles = kProfiles,
                                                                    .vertices_per_line = 40,
                                                                    .horizons_per_profile = 1,
                                                                    .faults = true,
                                                                    .misc = true});
    if (!profiles) fail(profiles.error());
    const auto shapefiles =
        std::ranges::count_if(std::filesystem::directory_iterator(folder),
                              [](const std::filesystem::directory_entry& entry) {
                                return entry.path().extension() == ".shp";
                              });
    if (static_cast<std::size_t>(shapefiles) != kProfileShapefiles) {
      fail(fmt::format("the profile folder holds {} shapefiles", shapefiles));
    }
    return folder;
  }();
  return written;
}

// Wall seconds, and processor seconds of this process and its children but the test server,
// whose own are apart.
struct Clocks {
  double wall = 0;
  double processor = 0;
  double server = 0;
};

Clocks read_clocks() {
  const double server = bench_support::running_process_cpu_seconds(session().server().pid());
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return {wall,
          bench_support::cpu_seconds(RUSAGE_SELF) + bench_support::children_cpu_seconds() - server,
          server};
}

struct Step {
  // The counters' prefix.
  std::string name;
  // Stops the benchmark where the step's result is not what the whole read gives.
  std::function<void()> run;
};

void measure(benchmark::State& state, const std::vector<Step>& steps) {
  for (auto _ : state) {
    Clocks total;
    for (const Step& step : steps) {
      const Clocks before = read_clocks();
      step.run();
      const Clocks after = read_clocks();
      state.counters[step.name + "_wall_s"] = after.wall - before.wall;
      state.counters[step.name + "_cpu_s"] = after.processor - before.processor;
      total.wall += after.wall - before.wall;
      total.processor += after.processor - before.processor;
      total.server += after.server - before.server;
    }
    state.counters["wall_s"] = total.wall;
    state.counters["cpu_s"] = total.processor;
    state.counters["server_cpu_s"] = total.server;
    double load = 0;
    getloadavg(&load, 1);
    state.counters["load"] = load;
  }
}

Step inspection(const VectorFile& file) {
  return {"inspection", [&file] {
            auto headers =
                kel3_api::parse_file_header(file.format, file.geometry_type,
                                            file.path.parent_path(), file.path.filename().string());
            if (!headers) fail(headers.error().text());
            if (headers->size() != file.features || headers->back().name != file.last_feature) {
              fail(fmt::format("{}: {} features listed, the last {}; {} written, the last {}",
                               file.path.filename().string(), headers->size(),
                               headers->empty() ? "" : headers->back().name, file.features,
                               file.last_feature));
            }
          }};
}

Step import_of_the_last(const VectorFile& file) {
  return {"import", [&file] {
            kel3_api::FileImportRequest request;
            request.srs = kel3_api::srs_choice::Id{bench_support::kDemoReferenceSystem};
            request.feature_class_id = kSurfaceClass;
            request.commit_id = import_login().commit_id;
            request.folder = file.path.parent_path().string();
            request.file_name = file.path.filename().string();
            request.name = file.last_feature;
            request.input_format = file.format;
            request.import_options.geometry_type = static_cast<std::uint8_t>(file.geometry_type);
            request.import_options.reader.feature_name = file.last_feature;
            auto feature = kel3_api::kelr_create_feature(import_login().client, request);
            if (!feature) fail(feature.error().text());
          }};
}

void read_file(benchmark::State& state, const VectorFile& file) {
  import_login();
  measure(state, {inspection(file), import_of_the_last(file)});
  state.counters["file_MB"] =
      static_cast<double>(std::filesystem::file_size(file.path)) / (1 << 20);
  state.counters["features"] = static_cast<double>(file.features);
}

void BM_MillionPointGeoPackage(benchmark::State& state) {
  read_file(state, million_point_geopackage());
}

void BM_ThousandLayerGeoPackage(benchmark::State& state) {
  read_file(state, thousand_layer_geopackage());
}

void BM_GeoJsonOf200MiB(benchmark::State& state) {
  read_file(state, large_geojson());
}

void BM_MillionRecordShapefile(benchmark::State& state) {
  read_file(state, million_record_shapefile());
}

void BM_ProfileFolderScannedAndUploaded(benchmark::State& state) {
  bench_support::DemoServerSession& user = session();
  user.choose_folder(profile_folder());
  const Step scan{"scan", [&user] {
                    auto answer =
                        quenby::apply_mask(kProfileMasks, user.folder, user.mask, user.files);
                    if (!answer) fail(answer.error().text);
                    const std::size_t found = user.files.lock().value()->profile_names.size();
                    if (found != kProfiles) fail(fmt::format("the scan found {} profiles", found));
                  }};
  const Step upload{"upload", [&user] {
                      std::ostringstream progress;
                      auto answer = user.upload_profiles(progress);
                      if (!answer) fail(answer.error().text);
                      if (*answer != bench_support::every_profile_uploaded(kProfiles)) {
                        fail("the upload answered " + *answer);
                      }
                    }};
  measure(state, {scan, upload});
  state.counters["shapefiles"] = static_cast<double>(kProfileShapefiles);
}

double smallest(const std::vector<double>& values) {
  return *std::ranges::min_element(values);
}

double largest(const std::vector<double>& values) {
  return *std::ranges::max_element(values);
}

// One read a run, each to its end: repetitions give the spread.
void each_read_once(benchmark::internal::Benchmark* benchmark) {
  benchmark->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->UseRealTime()
      ->ComputeStatistics("min", smallest)
      ->ComputeStatistics("max", largest);
}

BENCHMARK(BM_MillionPointGeoPackage)->Apply(each_read_once);
BENCHMARK(BM_ThousandLayerGeoPackage)->Apply(each_read_once);
BENCHMARK(BM_GeoJsonOf200MiB)->Apply(each_read_once);
BENCHMARK(BM_MillionRecordShapefile)->Apply(each_read_once);
BENCHMARK(BM_ProfileFolderScannedAndUploaded)->Apply(each_read_once);

}  // namespace
