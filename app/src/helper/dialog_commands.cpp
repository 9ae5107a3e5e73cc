// The dialog commands.
#include "quenby/dialog_commands.hpp"

namespace quenby {

CommandAnswer<std::string> pick_profile_folder(Dialogs&, FolderState&, UserMaskState&,
                                               FileDataState&) {
  return std::unexpected(not_available_yet("open_folder_dialog"));
}

CommandAnswer<std::string> pick_certificate_file(Dialogs&) {
  return std::unexpected(not_available_yet("open_file_dialog"));
}

CommandAnswer<void> open_error_window(Dialogs&, std::string) {
  return std::unexpected(not_available_yet("show_error_list"));
}

}  // namespace quenby
