// Reading the upload's choices from the main view's user data.
#include "quenby/upload/upload_choices.hpp"

namespace quenby::upload {

// Turns the page's list indexes into the ids that the upload uses, reading the user data while its
// lock is held. The checks run in a fixed order (lock, user data, selected class, `srs_list`
// index, link index), and the first that fails gives its text as the error.
std::expected<UploadChoices, kel_helper::ErrorReport> read_upload_choices(
    UserDataState& user_data_state, std::uint64_t selected_srs_index,
    std::optional<std::uint64_t> link_to_pirk) {
  using kel_helper::ErrorReport;
  const auto fail = [](std::string_view text) {
    return std::unexpected(ErrorReport::message(std::string(text)));
  };
  auto guard = user_data_state.lock();
  if (!guard) return fail(kUserDataLockText);
  const std::optional<UserData>& data = **guard;
  if (!data) return fail(kMissingUserDataText);
  if (!data->selected_class) return fail(kNoClassSelectedText);
  // Valid indexes end at size minus 1, so an empty list refuses even index 0. The subscript below
  // relies on this check.
  if (selected_srs_index >= data->srs_list.size()) return fail(kUnknownSrsText);
  UploadChoices choices{.user_id = data->user_id,
                        .feature_class_id = data->selected_class->id,
                        .srs_id = data->srs_list[selected_srs_index].id,
                        .parent_link_id = std::nullopt};
  // Without an index the link id stays empty, and the upload then skips linking.
  if (link_to_pirk) {
    if (*link_to_pirk >= data->pirk_link_ids.size()) return fail(kUnknownPirkText);
    choices.parent_link_id = data->pirk_link_ids[*link_to_pirk];
  }
  return choices;
}

}  // namespace quenby::upload
