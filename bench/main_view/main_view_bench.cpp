// The mask command on a folder of 10,000 profile shapefiles (2,500 profiles of a location,
// horizon, fault and misc file each, 32,500 directory entries with their side files).
//
// `BM_ApplyMaskFromTheWindow` runs the command as the window does: the call arrives on a thread
// that runs a GLib main loop, goes through the command dispatcher and is answered on that
// thread. In the same run it measures
//   - `window_blocked_ms`: the longest the loop's thread went without turning (a 1 ms heartbeat
//     on the loop; the goal is at most 50 ms);
//   - `command_vs_bare_gdal`: the command's time from the call to its answer, against GDAL alone
//     opening every shapefile of the folder as vector data and reading its first feature's
//     attributes, one file after another on one thread (the goal is at most 1.0).
// Two more runs separate the command's parts: the file-name work alone, and a scan without masks
// (the listing).
#include <benchmark/benchmark.h>
#include <gdal.h>
#include <glib.h>
#include <ogr_api.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "kel_helper/task_pool.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "quenby/command_table.hpp"
#include "quenby/folder_scan.hpp"
#include "quenby/states.hpp"
#include "quenby/workflow_commands.hpp"
#include "sample_profiles/sample_profiles.hpp"

namespace {

using Clock = std::chrono::steady_clock;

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

std::vector<std::filesystem::path> shapefiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(profile_folder())) {
    if (entry.path().extension() == ".shp") files.push_back(entry.path());
  }
  return files;
}

// GDAL's own cost of the files the command reads: open as vector data, the first feature's
// fields, close.
double bare_gdal_seconds(const std::vector<std::filesystem::path>& files) {
  GDALAllRegister();
  const auto start = Clock::now();
  std::size_t characters = 0;
  for (const auto& file : files) {
    GDALDatasetH dataset = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (dataset == nullptr) continue;
    OGRLayerH layer = GDALDatasetGetLayer(dataset, 0);
    OGRFeatureH feature = layer == nullptr ? nullptr : OGR_L_GetNextFeature(layer);
    if (feature != nullptr) {
      for (int i = 0; i < OGR_F_GetFieldCount(feature); ++i) {
        characters += std::string_view(OGR_F_GetFieldAsString(feature, i)).size();
      }
      OGR_F_Destroy(feature);
    }
    GDALClose(dataset);
  }
  benchmark::DoNotOptimize(characters);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

class NoDialogs final : public quenby::Dialogs {
 public:
  std::optional<std::filesystem::path> pick_folder() override { return std::nullopt; }
  std::optional<std::filesystem::path> pick_file(const std::vector<quenby::FileFilter>&) override {
    return std::nullopt;
  }
  void show_error_message(const std::string&, const std::string&) override {}
};

// The window's side of one command call: a GLib main loop on this thread that receives the page's
// call, hands it to the dispatcher and gets the answer back, with a heartbeat that notes the
// longest time between two turns of the loop.
class WindowLoop {
 public:
  struct Outcome {
    double command_seconds = 0;
    double longest_block_ms = 0;
    bool answered_ok = false;
    std::string error;
  };

  Outcome call(const quenby::CommandContext& context, std::string name, nlohmann::json args) {
    Outcome outcome;
    bool answered = false;
    Clock::time_point called;
    Clock::time_point last_beat = Clock::now();
    double longest = 0;

    struct Beat {
      Clock::time_point* last;
      double* longest;
    } beat{&last_beat, &longest};
    const guint heartbeat = g_timeout_add_full(
        G_PRIORITY_HIGH, 1,
        [](gpointer data) -> gboolean {
          auto* beat = static_cast<Beat*>(data);
          const auto now = Clock::now();
          *beat->longest = std::max(
              *beat->longest, std::chrono::duration<double, std::milli>(now - *beat->last).count());
          *beat->last = now;
          return G_SOURCE_CONTINUE;
        },
        &beat, nullptr);

    // The call arrives as the page's message does: from the loop, on the loop's thread.
    run_on_loop([&] {
      called = Clock::now();
      quenby::invoke_command(
          context, quenby::CommandCall{
                       std::move(name), std::move(args),
                       quenby::Responder([&](quenby::CommandOutcome answer) {
                         // Answers come back to the loop's thread, as the shell's reply does.
                         auto shared = std::make_shared<quenby::CommandOutcome>(std::move(answer));
                         run_on_loop([&, shared] {
                           outcome.command_seconds =
                               std::chrono::duration<double>(Clock::now() - called).count();
                           outcome.answered_ok = shared->has_value();
                           if (!*shared) outcome.error = shared->error();
                           answered = true;
                         });
                       })});
    });
    while (!answered) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(heartbeat);
    outcome.longest_block_ms = longest;
    return outcome;
  }

 private:
  static void run_on_loop(std::function<void()> work) {
    auto* payload = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        payload, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
};

void BM_ApplyMaskFromTheWindow(benchmark::State& state) {
  const auto files = shapefiles();
  quenby::StateRegistry states;
  if (!quenby::manage_application_states(states)) state.SkipWithError("no states");
  **states.find<quenby::FolderState>()->lock() = profile_folder();
  // As many workers as the shell starts.
  kel_helper::TaskPool tasks(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8));
  NoDialogs dialogs;
  const quenby::CommandContext context{states, tasks, dialogs};
  WindowLoop window;

  double bare_seconds = 0, command_seconds = 0, longest_block_ms = 0;
  for (auto _ : state) {
    bare_seconds += bare_gdal_seconds(files);
    const auto outcome = window.call(context, "apply_mask", {{"newMask", kMasks}});
    if (!outcome.answered_ok) state.SkipWithError(outcome.error.c_str());
    command_seconds += outcome.command_seconds;
    longest_block_ms = std::max(longest_block_ms, outcome.longest_block_ms);
  }
  const auto names = states.find<quenby::FileDataState>()->lock().value()->profile_names.size();
  state.counters["shapefiles"] = static_cast<double>(files.size());
  state.counters["profiles"] = static_cast<double>(names);
  state.counters["window_blocked_ms"] = longest_block_ms;
  state.counters["command_vs_bare_gdal"] = command_seconds / bare_seconds;
  state.counters["bare_gdal_s"] =
      benchmark::Counter(bare_seconds, benchmark::Counter::kAvgIterations);
  state.counters["command_s"] =
      benchmark::Counter(command_seconds, benchmark::Counter::kAvgIterations);
}

struct States {
  quenby::FolderState folder;
  quenby::UserMaskState mask;
  quenby::FileDataState files;
  States() { **folder.lock() = profile_folder(); }
};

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

BENCHMARK(BM_ApplyMaskFromTheWindow)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FileNamesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WithoutMasks)->Unit(benchmark::kMillisecond);

}  // namespace
