// The feature-class description command: the chosen class's full description becomes the
// selected class of the user data.
#include <fmt/format.h>

#include "kel_api/typed_operations.hpp"
#include "quenby/main_view_login.hpp"
#include "quenby/workflow_commands.hpp"

namespace quenby {
namespace {

constexpr std::string_view kUserDataLockText = "lock_poisoned";

WorkflowResult<std::int64_t> selected_class_id(std::uint64_t selected_fc,
                                               UserDataState& user_data_state) {
  auto data = lock_state(user_data_state, kUserDataLockText);
  if (!data) return std::unexpected(std::move(data.error()));
  const std::optional<UserData>& user_data = **data;
  if (!user_data) return std::unexpected(WorkflowError{"No userdata retrieved"});
  if (user_data->feature_classes.empty()) return std::unexpected(WorkflowError{"No fcs available"});
  if (selected_fc >= user_data->feature_classes.size()) {
    return std::unexpected(
        WorkflowError{fmt::format("Feature class {} does not exist; the list holds {}", selected_fc,
                                  user_data->feature_classes.size())});
  }
  return user_data->feature_classes[selected_fc].feature_class.id;
}

WorkflowResult<void> load(std::uint64_t selected_fc, AppState& app_state,
                          UserDataState& user_data_state, const PageShown& page_shown) {
  auto client = ensure_logged_in(app_state);
  if (!client) return std::unexpected(std::move(client.error()));
  // No lock is held across the server call; a set-up that finishes meanwhile gets the
  // description in its new user data.
  auto class_id = selected_class_id(selected_fc, user_data_state);
  if (!class_id) return std::unexpected(std::move(class_id.error()));
  auto description = kel3_api::feature_class_api::get_feature_class_description(*client, *class_id);
  if (!description) return std::unexpected(WorkflowError{display_text(description.error())});

  auto data = lock_state(user_data_state, kUserDataLockText);
  if (!data) return std::unexpected(std::move(data.error()));
  // The server call takes a while: the page that asked may have gone meanwhile, and the new one
  // asks for the class it shows.
  if (!page_shown()) return std::unexpected(WorkflowError{std::string(kPageGoneText)});
  if (**data) (**data)->selected_class = std::move(*description);
  return {};
}

}  // namespace

CommandAnswer<void> load_fc_description(std::uint64_t selected_fc, AppState& app_state,
                                        UserDataState& user_data_state,
                                        const PageShown& page_shown) {
  auto loaded = load(selected_fc, app_state, user_data_state, page_shown);
  if (!loaded) return std::unexpected(to_command_error(std::move(loaded.error())));
  return {};
}

}  // namespace quenby
