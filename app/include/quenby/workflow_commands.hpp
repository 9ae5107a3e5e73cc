// Bodies of the main view's commands: set-up, feature class, masks, view update and
// the profile upload. Text answers hold JSON text that the page parses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quenby/command.hpp"
#include "quenby/states.hpp"
#include "quenby/upload_watch.hpp"

namespace quenby {

// Body of `setup_main_view`. What arrives once the page that asked is gone is not stored: it
// would drop the class the new page chose.
[[nodiscard]] CommandAnswer<std::string> fetch_main_view_data(
    AppState& app_state, UserDataState& user_data_state,
    const PageShown& page_shown = any_page_shown);

// Body of `get_fc_description`. A description that arrives once the page that asked is gone is
// not made the selected class: the new page shows the class it chose.
[[nodiscard]] CommandAnswer<void> load_fc_description(std::uint64_t selected_fc,
                                                      AppState& app_state,
                                                      UserDataState& user_data_state,
                                                      const PageShown& page_shown = any_page_shown);

// Body of `apply_mask`. The masks of a page that is gone are neither stored nor scanned: the new
// page shows none.
[[nodiscard]] CommandAnswer<std::string> apply_mask(std::string new_mask, FolderState& folder_state,
                                                    UserMaskState& mask_state,
                                                    FileDataState& file_state,
                                                    const PageShown& page_shown = any_page_shown);

[[nodiscard]] CommandAnswer<std::string> update_main_view(UserDataState& user_data_state,
                                                          FileDataState& file_state,
                                                          AttributeState& attribute_state);

// Body of `upload_profiles`. The mask and folder states let it upload only the scan the user
// sees, with the attributes that scan used; it runs as `watch`'s upload, which the window stops.
[[nodiscard]] CommandAnswer<std::string> create_and_upload_profiles(
    std::uint64_t selected_srs_index, std::string commit_message, std::string selected_attributes,
    bool auto_create_attributes, std::optional<std::uint64_t> link_to_pirk,
    std::optional<double> gatekind, std::optional<double> fixed_exaggeration_value,
    AppState& app_state, UserDataState& user_data_state, FileDataState& file_state,
    UserMaskState& mask_state, FolderState& folder_state, UploadWatch& watch);

}  // namespace quenby
