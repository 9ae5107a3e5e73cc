// The main view's commands.
#include "quenby/workflow_commands.hpp"

namespace quenby {

CommandAnswer<std::string> fetch_main_view_data(AppState&, UserDataState&) {
  return std::unexpected(not_available_yet("setup_main_view"));
}

CommandAnswer<void> load_fc_description(std::uint64_t, AppState&, UserDataState&) {
  return std::unexpected(not_available_yet("get_fc_description"));
}

CommandAnswer<std::string> update_main_view(UserDataState&, FileDataState&, AttributeState&) {
  return std::unexpected(not_available_yet("update_main_view"));
}

CommandAnswer<std::string> create_and_upload_profiles(std::uint64_t, std::string, std::string, bool,
                                                      std::optional<std::uint64_t>,
                                                      std::optional<double>, std::optional<double>,
                                                      AppState&, UserDataState&, FileDataState&) {
  return std::unexpected(not_available_yet("upload_profiles"));
}

}  // namespace quenby
