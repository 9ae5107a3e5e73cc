// The profile upload: every profile of the scan the user sees, as one feature each of the
// chosen class, all under one new commit, each linked under the chosen Pirk place.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "quenby/command.hpp"
#include "quenby/states.hpp"
#include "quenby/upload/upload_server.hpp"
#include "quenby/upload_watch.hpp"

namespace quenby::upload {

inline constexpr std::string_view kUploadRunningText = "An upload is already running";
inline constexpr std::string_view kStaleScanText =
    "The profile list does not belong to the selected folder. Select the folder again.";
inline constexpr std::string_view kUnfinishedScanText =
    "The last scan of the profile folder did not finish. Apply masks that scan it without an "
    "error first.";
inline constexpr std::string_view kNothingToUploadText =
    "No profiles to upload. Choose a folder and masks that match its location files.";
inline constexpr std::string_view kFileDataLockText = "Lock poisoned";
// The answer of an upload that the user stopped, before the count of profiles it stored.
inline constexpr std::string_view kUploadStoppedText = "The upload was stopped";

// The page's argument record of `upload_profiles`.
struct UploadArguments {
  std::uint64_t selected_srs_index = 0;
  std::string commit_message;
  std::string selected_attributes;  // JSON text of the attribute selection
  bool auto_create_attributes = false;
  std::optional<std::uint64_t> link_to_pirk;
  std::optional<double> gatekind;  // the line-checking margin; absent: accept all and scale
  std::optional<double> fixed_exaggeration_value;
};

struct UploadStates {
  AppState& app;
  UserDataState& user_data;
  FileDataState& files;
  UserMaskState& mask;
  FolderState& folder;
};

// Answers the compact JSON of the upload summary, or the text of the error that ended the
// upload. Without a profile to upload it answers, before any server call, the error text of the
// scan that left none, or `kNothingToUploadText`.
// Progress lines go to `progress`, one per line, flushed as they are written. Only one upload runs
// at a time in the process; a second one is refused at once. The upload runs as `watch`'s run:
// it notes there its commit and each profile it stored, and once stopped there it stores no
// further profile, cancels the one whose call is under way and answers
// "The upload was stopped: <stored> of <total> profiles were stored."
[[nodiscard]] CommandAnswer<std::string> upload_profiles(UploadArguments arguments,
                                                         UploadStates states,
                                                         const ConnectUploadServer& connect,
                                                         std::ostream& progress,
                                                         UploadWatch& watch);

// An upload that nothing watches or stops.
[[nodiscard]] CommandAnswer<std::string> upload_profiles(UploadArguments arguments,
                                                         UploadStates states,
                                                         const ConnectUploadServer& connect,
                                                         std::ostream& progress);

}  // namespace quenby::upload
