// The mask command on a folder of 10,000 profile shapefiles (2,500 profiles of a location,
// horizon, fault and misc file each). It runs on the window's thread, so its time is the time
// the window does not answer. Three runs separate its parts: the whole command (listing,
// patterns and reading every matched file through GDAL), the file-name work alone, and a scan
// without masks (the listing).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>

#include "kel_testing/temporary_directory.hpp"
#include "quenby/folder_scan.hpp"
#include "quenby/workflow_commands.hpp"
#include "sample_profiles/sample_profiles.hpp"

namespace {

constexpr std::size_t kProfiles = 2500;
constexpr const char* kMasks = R"([["L_","","H_","","F_","","M_",""],null,null])";

const std::filesystem::path& profile_folder() {
  static const auto folder = [] {
    auto made = kel_testing::TemporaryDirectory::create("main-view-bench");
    if (!made) {
      std::cerr << made.error() << "\n";
      std::exit(1);
    }
    auto written = quenby::samples::write_sample_profiles(made->path(), {.profiles = kProfiles,
                                                                         .vertices_per_line = 4,
                                                                         .horizons_per_profile = 1,
                                                                         .faults = true,
                                                                         .misc = true});
    if (!written) {
      std::cerr << written.error() << "\n";
      std::exit(1);
    }
    return std::move(*made);
  }();
  return folder.path();
}

std::size_t shapefile_count(const std::filesystem::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".shp") ++count;
  }
  return count;
}

struct States {
  quenby::FolderState folder;
  quenby::UserMaskState mask;
  quenby::FileDataState files;
  States() { **folder.lock() = profile_folder(); }
};

void BM_ApplyMask(benchmark::State& state) {
  States states;
  std::size_t names = 0;
  for (auto _ : state) {
    auto answer = quenby::apply_mask(kMasks, states.folder, states.mask, states.files);
    if (!answer) state.SkipWithError(answer.error().text.c_str());
    names = states.files.lock().value()->profile_names.size();
  }
  state.counters["shapefiles"] = static_cast<double>(shapefile_count(profile_folder()));
  state.counters["profiles"] = static_cast<double>(names);
}

quenby::ProfileHeaders no_headers(std::filesystem::path, const std::string&) {
  return std::vector<kel_parsers::FileHeader>{};
}

void BM_FileNamesOnly(benchmark::State& state) {
  States states;
  **states.mask.lock() = {
      .location_prefix = "L_", .horizon_prefix = "H_", .fault_prefix = "F_", .misc_prefix = "M_"};
  for (auto _ : state) {
    auto scanned =
        quenby::scan_profile_folder(states.folder, states.mask, states.files, no_headers);
    if (!scanned) state.SkipWithError(scanned.error().text.c_str());
    benchmark::DoNotOptimize(scanned);
  }
}

void BM_WithoutMasks(benchmark::State& state) {
  States states;
  for (auto _ : state) {
    auto answer = quenby::apply_mask(R"([["","","","","","","",""],null,null])", states.folder,
                                     states.mask, states.files);
    if (!answer) state.SkipWithError(answer.error().text.c_str());
    benchmark::DoNotOptimize(answer);
  }
}

BENCHMARK(BM_ApplyMask)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileNamesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WithoutMasks)->Unit(benchmark::kMillisecond);

}  // namespace
