// Bodies of the commands that open native dialogs.
#pragma once

#include <functional>
#include <string>

#include "quenby/command.hpp"
#include "quenby/dialogs.hpp"
#include "quenby/states.hpp"

namespace quenby {

// Body of `open_folder_dialog`: stores the chosen folder (none when the dialog was cancelled),
// scans it, and answers the JSON text of the stored folder, or null, whatever the scan found.
// A choice made after the view was loaded anew is for a page that is gone: nothing is stored,
// and the answer is null.
[[nodiscard]] CommandAnswer<std::string> pick_profile_folder(Dialogs& dialogs,
                                                             const PageShown& page_shown,
                                                             FolderState& folder_state,
                                                             UserMaskState& mask_state,
                                                             FileDataState& file_state);

// Body of `open_file_dialog`: JSON text of the chosen certificate path, or null.
[[nodiscard]] CommandAnswer<std::string> pick_certificate_file(Dialogs& dialogs);

// Body of `show_error_list`.
[[nodiscard]] CommandAnswer<void> open_error_window(Dialogs& dialogs, std::string errors);

}  // namespace quenby
