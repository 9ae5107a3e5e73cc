// The profile upload, from the page's arguments to the summary.
#include "quenby/upload/profile_upload.hpp"

#include <fmt/format.h>

#include <atomic>
#include <filesystem>

#include "quenby/folder_scan.hpp"
#include "quenby/upload/attribute_bindings.hpp"
#include "quenby/upload/upload_choices.hpp"
#include "quenby/upload/upload_summary.hpp"

namespace quenby::upload {
namespace {

using kel_helper::ErrorReport;

template <typename T>
using Result = std::expected<T, ErrorReport>;

CommandError command_error(const ErrorReport& report) {
  return CommandError{report.text()};
}
CommandError command_error(std::string_view text) {
  return CommandError{std::string(text)};
}

// Holds the process's one upload place while an upload runs.
class UploadSlot {
 public:
  static std::optional<UploadSlot> take() {
    if (busy().exchange(true)) return std::nullopt;
    return UploadSlot();
  }
  UploadSlot(UploadSlot&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  UploadSlot& operator=(UploadSlot&&) = delete;
  ~UploadSlot() {
    if (held_) busy().store(false);
  }

 private:
  UploadSlot() = default;
  static std::atomic<bool>& busy() {
    static std::atomic<bool> flag{false};
    return flag;
  }
  bool held_ = true;
};

// A running scan holds the masks until it has stored everything, so holding them here waits
// for it. The names and exaggerations are read with the attributes of the scan that found
// the files, not with masks applied since, which would pair them with the wrong feature or
// value.
Result<ScanSnapshot> snapshot_scan(UserMaskState& mask_state, FileDataState& file_state) {
  auto mask = mask_state.lock();
  if (!mask) return std::unexpected(ErrorReport::message(std::string(kFileDataLockText)));
  auto files = file_state.lock();
  if (!files) return std::unexpected(ErrorReport::message(std::string(kFileDataLockText)));
  const FileData& data = **files;
  if (!data.scan_mask) {
    if (!data.profile_names.empty()) {
      return std::unexpected(ErrorReport::message(std::string(kUnfinishedScanText)));
    }
    return ScanSnapshot{.files = data, .name_attribute = {}, .exaggeration_attribute = {}};
  }
  return ScanSnapshot{.files = data,
                      .name_attribute = data.scan_mask->name_attribute,
                      .exaggeration_attribute = data.scan_mask->exaggeration_attribute_name};
}

// A scan whose files lie outside the chosen folder is an earlier folder's (the scan of the new
// folder failed or never ran); the user does not see those profiles, so none is uploaded.
Result<void> check_scan_matches_folder(const ScanSnapshot& scan, FolderState& folder_state) {
  if (scan.files.profile_names.empty()) return {};
  std::optional<std::filesystem::path> chosen;
  {
    auto folder = folder_state.lock();
    if (!folder) return std::unexpected(ErrorReport::message(std::string(kFileDataLockText)));
    chosen = **folder;
  }
  if (!chosen) return std::unexpected(ErrorReport::message(std::string(kNoFolderText)));
  const auto folder = (*chosen / "").parent_path();
  for (const auto* list : {&scan.files.location_files, &scan.files.horizon_files,
                           &scan.files.fault_files, &scan.files.misc_files}) {
    for (const auto& file : *list) {
      if (file.path.parent_path() != folder) {
        return std::unexpected(ErrorReport::message(std::string(kStaleScanText)));
      }
    }
  }
  return {};
}

void print_line(std::ostream& progress, std::string_view first, std::string_view second = {}) {
  progress << first << second << std::endl;
}

CommandError stopped_error(std::size_t stored, std::size_t total) {
  return CommandError{
      fmt::format("{}: {} of {} profiles were stored.", kUploadStoppedText, stored, total)};
}

class ProfileLoop {
 public:
  ProfileLoop(UploadServer& server, const ScanSnapshot& scan, const UploadArguments& arguments,
              const UploadChoices& choices, std::int64_t commit_id,
              std::vector<AttributeBinding> bindings, std::ostream& progress, UploadWatch::Run& run)
      : server_(server),
        scan_(scan),
        arguments_(arguments),
        choices_(choices),
        commit_id_(commit_id),
        bindings_(std::move(bindings)),
        progress_(progress),
        run_(run) {}

  CommandAnswer<UploadSummary> run() {
    UploadSummary summary{.uploaded = 0, .total = scan_.files.profile_names.size(), .errors = {}};
    const std::stop_token stop = run_.stop_token();
    for (const auto& name : scan_.files.profile_names) {
      if (stop.stop_requested()) break;
      print_line(progress_, "Preparing creation of profile ", name);
      if (auto failed = upload_one(name, stop, summary); !failed) {
        summary.errors.push_back(name + ": " + failed.error().text());
      }
    }
    // Stopped, the upload ends as a failed one does: with a text, not with a summary that would
    // pass the profiles it never tried for failed ones.
    if (stop.stop_requested()) {
      return std::unexpected(stopped_error(summary.uploaded, summary.total));
    }
    return summary;
  }

 private:
  Result<void> upload_one(const std::string& name, const std::stop_token& stop,
                          UploadSummary& summary) {
    auto request = build_request(name);
    if (!request) return std::unexpected(std::move(request.error()));
    print_line(progress_, "Creating profile ...");
    auto feature_id = server_.create_feature(*request, stop);
    if (!feature_id) return std::unexpected(std::move(feature_id.error()));
    ++summary.uploaded;
    run_.stored(name);
    Result<void> linked;
    if (choices_.parent_link_id) {
      // A failed link leaves the feature on the server unlinked; the error names the profile
      // and the other profiles go on.
      linked = server_.link_feature(*choices_.parent_link_id, *feature_id, choices_.user_id);
    }
    print_line(progress_, "Profile created!");
    return linked;
  }

  Result<FeatureUploadRequest> build_request(const std::string& name) const {
    auto located = find_profile_files(scan_, name);
    if (!located) return std::unexpected(std::move(located.error()));
    auto exaggeration = profile_exaggeration(scan_, *located, arguments_.fixed_exaggeration_value);
    if (!exaggeration) return std::unexpected(std::move(exaggeration.error()));
    return FeatureUploadRequest{.srs_id = choices_.srs_id,
                                .feature_class_id = choices_.feature_class_id,
                                .attribute_bindings = bindings_,
                                .commit_id = commit_id_,
                                .feature_name = name,
                                .files = std::move(located->files),
                                .profile_exaggeration_factor = 1.0 / *exaggeration,
                                .gate_kind = gate_kind_from_margin(arguments_.gatekind)};
  }

  UploadServer& server_;
  const ScanSnapshot& scan_;
  const UploadArguments& arguments_;
  const UploadChoices& choices_;
  std::int64_t commit_id_;
  std::vector<AttributeBinding> bindings_;
  std::ostream& progress_;
  UploadWatch::Run& run_;
};

CommandAnswer<std::string> upload_in_run(const UploadArguments& arguments, UploadStates states,
                                         const ConnectUploadServer& connect, std::ostream& progress,
                                         UploadWatch::Run& run) {
  auto choices =
      read_upload_choices(states.user_data, arguments.selected_srs_index, arguments.link_to_pirk);
  if (!choices) return std::unexpected(command_error(choices.error()));
  auto selection = decode_selected_attributes(arguments.selected_attributes);
  if (!selection) return std::unexpected(command_error(selection.error()));
  auto scan = snapshot_scan(states.mask, states.files);
  if (!scan) return std::unexpected(command_error(scan.error()));
  if (auto matches = check_scan_matches_folder(*scan, states.folder); !matches) {
    return std::unexpected(command_error(matches.error()));
  }
  // A commit without features would stand on the server as an upload that happened. A scan that
  // failed says best why there is nothing: its masks may well match the folder's files.
  if (scan->files.profile_names.empty()) {
    const auto& failure = scan->files.scan_failure;
    return std::unexpected(
        command_error(failure ? std::string_view(*failure) : kNothingToUploadText));
  }

  const std::size_t total = scan->files.profile_names.size();
  run.plan(total);
  auto server = connect(states.app);
  if (!server) return std::unexpected(command_error(server.error()));
  // A commit made after the stop would stand on the server empty.
  if (run.stop_token().stop_requested()) return std::unexpected(stopped_error(0, total));
  auto commit_id = (*server)->create_commit(arguments.commit_message);
  if (!commit_id) return std::unexpected(command_error(commit_id.error()));
  run.committed(*commit_id);
  auto bindings = prepare_attribute_bindings(**server, choices->feature_class_id, *selection,
                                             arguments.auto_create_attributes, progress);
  if (!bindings) return std::unexpected(command_error(bindings.error()));

  auto summary = ProfileLoop(**server, *scan, arguments, *choices, *commit_id, std::move(*bindings),
                             progress, run)
                     .run();
  if (!summary) return std::unexpected(std::move(summary.error()));
  return upload_summary_json(*summary);
}

}  // namespace

CommandAnswer<std::string> upload_profiles(UploadArguments arguments, UploadStates states,
                                           const ConnectUploadServer& connect,
                                           std::ostream& progress, UploadWatch& watch) {
  auto slot = UploadSlot::take();
  if (!slot) return std::unexpected(command_error(kUploadRunningText));
  auto run = watch.start();
  auto answer = upload_in_run(arguments, states, connect, progress, run);
  run.answered(answer ? UploadAnswer(*answer) : std::unexpected(answer.error().text));
  return answer;
}

CommandAnswer<std::string> upload_profiles(UploadArguments arguments, UploadStates states,
                                           const ConnectUploadServer& connect,
                                           std::ostream& progress) {
  UploadWatch unwatched;
  return upload_profiles(std::move(arguments), states, connect, progress, unwatched);
}

}  // namespace quenby::upload
