// The profile folder scan: the chosen folder and the current masks give the profiles, their
// files of each kind and the shapefiles that matched nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quenby/profile_headers.hpp"
#include "quenby/states.hpp"
#include "quenby/workflow_error.hpp"

namespace quenby {

inline constexpr std::string_view kNoFolderText = "No folder selected!";

struct ScanResult {
  std::vector<std::string> profile_names;
  // Bare file names, in the folder's name order.
  std::vector<std::string> unmatched_files;
  bool operator==(const ScanResult&) const = default;
};

// Without masks every shapefile is unmatched and `FileDataState` is left alone. With masks the
// location files give the profile names (from their file names, or from the name attribute),
// the other shapefiles are sorted to their kind and profile, and every matched file's headers
// are read with `read_headers` and stored; a scan that stored everything records its masks
// with the files (`FileData::scan_mask`).
//
// Holds `UserMaskState` for the whole scan, so a mask change waits for a running scan; takes
// `FileDataState` only for short replacements. A scan that fails (no folder, unreadable folder,
// invalid pattern, a file that stops the scan, a profile name that several location lines give)
// leaves no profiles: the file data is emptied, so that neither the page nor the upload sees an
// earlier scan's profiles as the current folder's, and keeps the scan's error text
// (`FileData::scan_failure`).
// A file that stands for one profile by its name and cannot be opened or read whole does not
// stop the scan: it is listed without features, and the upload fails that profile alone.
[[nodiscard]] WorkflowResult<ScanResult> scan_profile_folder(FolderState& folder_state,
                                                             UserMaskState& mask_state,
                                                             FileDataState& file_state,
                                                             ProfileHeaderReader read_headers);

// Forgets the chosen folder, the masks and what the scans found, as at start-up. Waits for a
// running scan to end.
[[nodiscard]] WorkflowResult<void> forget_profile_folder(FolderState& folder_state,
                                                         UserMaskState& mask_state,
                                                         FileDataState& file_state);

}  // namespace quenby
