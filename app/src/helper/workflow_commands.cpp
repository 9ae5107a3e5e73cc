// The main view's other command bodies live one per file beside this one: mask_command,
// main_view_setup, fc_description and main_view_update.
#include "quenby/workflow_commands.hpp"

namespace quenby {

CommandAnswer<std::string> create_and_upload_profiles(std::uint64_t, std::string, std::string, bool,
                                                      std::optional<std::uint64_t>,
                                                      std::optional<double>, std::optional<double>,
                                                      AppState&, UserDataState&, FileDataState&) {
  return std::unexpected(not_available_yet("upload_profiles"));
}

}  // namespace quenby
