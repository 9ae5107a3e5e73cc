// The body of `upload_profiles`: the upload over the Kel API client, progress on standard output.
#include <iostream>

#include "quenby/upload/kel_api_upload_server.hpp"
#include "quenby/upload/profile_upload.hpp"
#include "quenby/workflow_commands.hpp"

namespace quenby {

// Packs the page's separate arguments into one structure and the application's states into
// another, then starts the upload with the Kel API connector and standard output for progress. The
// upload's answer is returned unchanged: the summary as JSON text, or an error text, for instance
// when another upload is already running.
CommandAnswer<std::string> create_and_upload_profiles(
    std::uint64_t selected_srs_index, std::string commit_message, std::string selected_attributes,
    bool auto_create_attributes, std::optional<std::uint64_t> link_to_pirk,
    std::optional<double> gatekind, std::optional<double> fixed_exaggeration_value,
    AppState& app_state, UserDataState& user_data_state, FileDataState& file_state,
    UserMaskState& mask_state, FolderState& folder_state, UploadWatch& watch) {
  // Designated initializers must keep the declaration order of the members. The states further
  // down have no names and are matched by position alone.
  return upload::upload_profiles({.selected_srs_index = selected_srs_index,
                                  .commit_message = std::move(commit_message),
                                  .selected_attributes = std::move(selected_attributes),
                                  .auto_create_attributes = auto_create_attributes,
                                  .link_to_pirk = link_to_pirk,
                                  .gatekind = gatekind,
                                  .fixed_exaggeration_value = fixed_exaggeration_value},
                                 {app_state, user_data_state, file_state, mask_state, folder_state},
                                 upload::connect_kel_api_upload_server, std::cout, watch);
}

}  // namespace quenby
