// The dialog commands: the profile folder, the certificate file and the error list.
#include "quenby/dialog_commands.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "kel_parsers/lib/utf8.hpp"
#include "quenby/folder_scan.hpp"
#include "quenby/profile_headers.hpp"
#include "quenby/workflow_error.hpp"

namespace quenby {
namespace {

// A chosen path as JSON text: a string, or null when the dialog was cancelled. A path without
// a UTF-8 form has no JSON form; it is reported instead of ending the process.
WorkflowResult<std::string> path_json(const std::optional<std::filesystem::path>& path) {
  if (!path) return nlohmann::json(nullptr).dump();
  const std::string& text = path->native();
  if (!kel_parsers::is_valid_utf8(text)) {
    return std::unexpected(
        WorkflowError{fmt::format("Path is not valid UTF-8: {}", kel_parsers::utf8_lossy(text))});
  }
  return nlohmann::json(text).dump();
}

}  // namespace

CommandAnswer<std::string> pick_profile_folder(Dialogs& dialogs, const PageShown& page_shown,
                                               FolderState& folder_state, UserMaskState& mask_state,
                                               FileDataState& file_state) {
  std::optional<std::filesystem::path> chosen = dialogs.pick_folder();
  auto answer = path_json(chosen);
  if (!answer) return std::unexpected(to_command_error(std::move(answer.error())));
  {
    auto folder = lock_state(folder_state, "Lock poisoned");
    if (!folder) return std::unexpected(to_command_error(std::move(folder.error())));
    // Checked under the folder's lock: a view loaded anew advances the page before it forgets
    // the folder under this lock, so a folder stored here is either forgotten with the rest or
    // never stored.
    if (!page_shown()) return path_json(std::nullopt).value();
    // A cancelled dialog clears the folder too.
    **folder = std::move(chosen);
  }
  // The answer is the folder now stored, whatever the scan finds, so that the page shows the
  // folder the native side holds. The scan's lists and its error are not part of the answer: the
  // page asks for them with the masks, whose scan gives the same outcome.
  (void)scan_profile_folder(folder_state, mask_state, file_state, read_profile_file_headers);
  return std::move(*answer);
}

CommandAnswer<std::string> pick_certificate_file(Dialogs& dialogs) {
  auto answer = path_json(dialogs.pick_file({FileFilter{"Certificate", {"crt"}}}));
  if (!answer) return std::unexpected(to_command_error(std::move(answer.error())));
  return std::move(*answer);
}

CommandAnswer<void> open_error_window(Dialogs& dialogs, std::string errors) {
  dialogs.show_error_message("Errors", errors);
  return {};
}

}  // namespace quenby
