// The mask command on a folder of 10,000 profile shapefiles (2,500 profiles of a location,
// horizon, fault and misc file each, 32,500 directory entries with their side files).
//
// `BM_ApplyMaskFromTheWindow` runs the command as the window does: the call arrives on a thread
// that runs a GLib main loop, goes through the command dispatcher and is answered on that
// thread. In the same run it measures
//   - `window_blocked_ms`: the longest the loop's thread spent between two waits for events,
//     i.e. busy with one turn of the loop and unable to answer the user (the goal is at most
//     50 ms);
//   - `command_vs_bare_gdal`: the command's time from the call to its answer, against GDAL alone
//     opening every shapefile of the folder as vector data and reading its first feature's
//     attributes, one file after another on one thread (the goal is at most 1.0);
//   - `us_per_file`: the command's time per shapefile of the folder, in microseconds (the goal is
//     at most 150).
// `BM_ViewUpdateFromTheWindow` measures the same for the list update the page asks for next,
// which still runs on the window's thread. Two more runs separate the mask command's parts: the
// file-name work alone, and a scan without masks (the listing).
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
#include "kel_parsers/confinement/library_switches.hpp"
#include "kel_parsers/confinement/local_file_system.hpp"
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

// GDAL's own cost of the files the command reads: open with the shapefile driver, as the readers
// do, the first feature's fields, close.
double bare_gdal_seconds(const std::vector<std::filesystem::path>& files) {
  kel_parsers::confinement::register_gdal_drivers();
  const kel_parsers::confinement::LocalFileAccess own_files;
  const char* const shapefile_driver[] = {"ESRI Shapefile", nullptr};
  const auto start = Clock::now();
  std::size_t characters = 0;
  for (const auto& file : files) {
    GDALDatasetH dataset =
        GDALOpenEx(file.c_str(), GDAL_OF_VECTOR, shapefile_driver, nullptr, nullptr);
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
  void ask(quenby::Question, quenby::QuestionAnswered) override {}
};

// The window's side of one command call: a GLib main loop on this thread that receives the page's
// call, hands it to the dispatcher and gets the answer back. The loop's poll is wrapped to note
// the longest time between leaving one wait for events and entering the next.
class WindowLoop {
 public:
  struct Outcome {
    double command_seconds = 0;
    double longest_block_ms = 0;
    bool answered_ok = false;
    std::string error;
  };

  WindowLoop() {
    context_ = g_main_context_default();
    g_main_context_push_thread_default(context_);
    original_poll_ = g_main_context_get_poll_func(context_);
    g_main_context_set_poll_func(context_, &WindowLoop::timed_poll);
  }
  ~WindowLoop() {
    g_main_context_set_poll_func(context_, original_poll_);
    g_main_context_pop_thread_default(context_);
  }
  WindowLoop(const WindowLoop&) = delete;
  WindowLoop& operator=(const WindowLoop&) = delete;

  Outcome call(const quenby::CommandContext& context, std::string name, nlohmann::json args) {
    Outcome outcome;
    bool answered = false;
    Clock::time_point called;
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
    longest_ms_ = 0;
    left_poll_ = Clock::now();
    while (!answered) g_main_context_iteration(context_, TRUE);
    note_busy_until(Clock::now());
    outcome.longest_block_ms = longest_ms_;
    return outcome;
  }

 private:
  static void note_busy_until(Clock::time_point now) {
    longest_ms_ =
        std::max(longest_ms_, std::chrono::duration<double, std::milli>(now - left_poll_).count());
  }

  static gint timed_poll(GPollFD* fds, guint count, gint timeout) {
    note_busy_until(Clock::now());
    const gint ready = original_poll_(fds, count, timeout);
    left_poll_ = Clock::now();
    return ready;
  }

  // Always queued, also from the loop's own thread, so the work runs in a turn of the loop.
  static void run_on_loop(std::function<void()> work) {
    auto* payload = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        payload, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  GMainContext* context_ = nullptr;
  static inline GPollFunc original_poll_ = nullptr;
  static inline Clock::time_point left_poll_;
  static inline double longest_ms_ = 0;
};

// The commands' context as the shell makes it, on the sample folder, and the window's loop.
struct ShellCommands {
  explicit ShellCommands(benchmark::State& state) {
    if (!quenby::manage_application_states(states)) {
      state.SkipWithError("no states");
      return;
    }
    **states.find<quenby::FolderState>()->lock() = profile_folder();
  }

  quenby::StateRegistry states;
  // As many workers as the shell starts.
  kel_helper::TaskPool tasks{std::clamp<std::size_t>(std::thread::hardware_concurrency(), 2, 8)};
  NoDialogs dialogs;
  const quenby::CommandContext context{states, tasks, dialogs};
  WindowLoop window;
};

void BM_ApplyMaskFromTheWindow(benchmark::State& state) {
  const auto files = shapefiles();
  ShellCommands shell(state);
  if (state.error_occurred()) return;
  auto& states = shell.states;
  auto& window = shell.window;
  const auto& context = shell.context;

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
  state.counters["us_per_file"] = command_seconds * 1e6 / static_cast<double>(state.iterations()) /
                                  static_cast<double>(files.size());
  state.counters["bare_gdal_s"] =
      benchmark::Counter(bare_seconds, benchmark::Counter::kAvgIterations);
  state.counters["command_s"] =
      benchmark::Counter(command_seconds, benchmark::Counter::kAvgIterations);
}

// The page asks for the lists right after the mask's answer; this command still runs on the
// window's thread, so its whole time is a block.
void BM_ViewUpdateFromTheWindow(benchmark::State& state) {
  ShellCommands shell(state);
  if (state.error_occurred()) return;
  auto& window = shell.window;
  const auto& context = shell.context;
  if (!window.call(context, "apply_mask", {{"newMask", kMasks}}).answered_ok) {
    state.SkipWithError("the mask was not applied");
  }
  double longest_block_ms = 0;
  for (auto _ : state) {
    const auto outcome = window.call(context, "update_main_view", nlohmann::json::object());
    if (!outcome.answered_ok) state.SkipWithError(outcome.error.c_str());
    longest_block_ms = std::max(longest_block_ms, outcome.longest_block_ms);
  }
  state.counters["window_blocked_ms"] = longest_block_ms;
}

struct States {
  quenby::FolderState folder;
  quenby::UserMaskState mask;
  quenby::FileDataState files;
  States() { **folder.lock() = profile_folder(); }
};

quenby::ProfileHeaders no_headers(const kel_parsers::OpenFolder&, const std::string&) {
  return std::vector<kel_parsers::FileHeader>{};
}

void BM_FileNamesOnly(benchmark::State& state) {
  States states;
  quenby::ProfileMask mask;
  mask.location_prefix = "L_";
  mask.horizon_prefix = "H_";
  mask.fault_prefix = "F_";
  mask.misc_prefix = "M_";
  **states.mask.lock() = std::move(mask);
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
BENCHMARK(BM_ViewUpdateFromTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileNamesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WithoutMasks)->Unit(benchmark::kMillisecond);

}  // namespace
