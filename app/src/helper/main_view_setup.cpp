// The main-view set-up: reference systems, Profile classes, the Pirk listing and the user, one
// after another on one connection, stored as one replacement of the user data.
#include "quenby/main_view_setup.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "kel_api/typed_operations.hpp"
#include "quenby/main_view_login.hpp"
#include "quenby/server_connection.hpp"
#include "quenby/workflow_commands.hpp"

namespace quenby {
namespace {

// A failed call names what it was to load: the page shows only this text, and the user must
// know which of the set-up's calls the server did not answer.
WorkflowError failed_loading(std::string_view what, const std::string& text) {
  return WorkflowError{fmt::format("Loading {} failed: {}", what, text)};
}

// Hands the value on, or turns the API error into a WorkflowError whose text starts with what was
// being loaded. The result is taken by value so that the loaded data can be moved out.
template <typename T>
WorkflowResult<T> api_result(std::string_view what, kel3_api::Result<T> result) {
  if (!result) return std::unexpected(failed_loading(what, display_text(result.error())));
  return std::move(*result);
}

// Runs the calls in order and stops at the first failure. Nothing is stored here, so a failed
// set-up leaves the earlier user data as it was. It keeps its own copy of the credentials because
// the last call looks the user up by name.
WorkflowResult<MainViewSetup> fetch_setup(AppState& app_state) {
  auto credentials = current_credentials(app_state);
  if (!credentials) return std::unexpected(std::move(credentials.error()));
  auto client = connect_with_credentials(*credentials);
  if (!client) return std::unexpected(WorkflowError{std::move(client.error())});

  auto srs_list = api_result("the reference systems", kel3_api::srs_api::list_srs(*client));
  if (!srs_list) return std::unexpected(std::move(srs_list.error()));
  auto classes = api_result("the feature classes",
                            kel3_api::feature_class_api::get_feature_class_descriptions(*client));
  if (!classes) return std::unexpected(std::move(classes.error()));
  // This call already answers with a WorkflowError, so its text is prefixed directly instead of
  // going through api_result.
  auto pirk_lines = list_pirk_elements(*client);
  if (!pirk_lines) {
    return std::unexpected(failed_loading("the Pirk element tree", pirk_lines.error().text));
  }
  auto user =
      api_result("the user", kel3_api::user_api::get_user_by_name(*client, credentials->user));
  if (!user) return std::unexpected(std::move(user.error()));
  return assemble_main_view(std::move(*srs_list), *classes, std::move(*pirk_lines), user->id);
}

}  // namespace

// Builds the stored data and the page's answer side by side, so that a position in the answer is
// also a position in the stored lists. It takes no lock and makes no call.
WorkflowResult<MainViewSetup> assemble_main_view(
    std::vector<kel3_api::SrsRecord> srs_list,
    const std::vector<kel3_api::FeatureClassWithCount>& feature_classes,
    std::vector<PirkTreeLine> pirk_lines, std::int32_t user_id) {
  UserData data{.feature_classes = {},
                .srs_list = std::move(srs_list),
                .pirk_link_ids = {},
                .selected_class = std::nullopt,
                .user_id = user_id};
  nlohmann::json class_names = nlohmann::json::array();
  nlohmann::json srs_names = nlohmann::json::array();
  nlohmann::json pirk_texts = nlohmann::json::array();
  nlohmann::json class_srs_indices = nlohmann::json::array();

  for (const auto& entry : feature_classes) {
    // Filtering comes first: class names and SRS indices are then built from the kept classes
    // alone, so entry i of both belongs to data.feature_classes[i].
    if (entry.feature_class.geometry_type != kel3_api::GeometryType::Profile) continue;
    data.feature_classes.push_back(entry);
  }
  for (const auto& srs : data.srs_list) srs_names.push_back(srs.name);
  for (const auto& entry : data.feature_classes) {
    class_names.push_back(entry.feature_class.name);
    // When two definitions share an id, the first one wins.
    const auto srs =
        std::ranges::find(data.srs_list, entry.feature_class.srs.id, &kel3_api::SrsRecord::id);
    // One class with an SRS id that is not in the list fails the whole set-up, not just that
    // class.
    if (srs == data.srs_list.end()) return std::unexpected(WorkflowError{"we have valid srss"});
    // The index counts positions, not ids: with SRS ids 7, 9, 9 a class using id 9 gets index 1.
    class_srs_indices.push_back(static_cast<std::uint64_t>(srs - data.srs_list.begin()));
  }
  // Text and link id are appended together, so the position of a text gives its link id in the
  // stored data.
  for (auto& line : pirk_lines) {
    pirk_texts.push_back(std::move(line.text));
    data.pirk_link_ids.push_back(line.link_id);
  }
  // A brace list becomes a JSON object when every element is a two-entry array starting with a
  // string. The index array holds numbers, so this stays an array of four.
  const nlohmann::json answer = {class_names, srs_names, pirk_texts, class_srs_indices};
  return MainViewSetup{std::move(data),
                       answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

// The server calls finish before the user data is locked, so the lock is not held while waiting
// for the network.
CommandAnswer<std::string> fetch_main_view_data(AppState& app_state, UserDataState& user_data_state,
                                                const PageShown& page_shown) {
  auto setup = fetch_setup(app_state);
  if (!setup) return std::unexpected(to_command_error(std::move(setup.error())));
  auto stored = lock_state(user_data_state, "no lock on mutex");
  if (!stored) return std::unexpected(to_command_error(std::move(stored.error())));
  // Checked under the lock, right before the replacement, so that a page that has gone does not
  // overwrite the user data.
  if (!page_shown()) return std::unexpected(CommandError{std::string(kPageGoneText)});
  **stored = std::move(setup->user_data);
  return std::move(setup->answer);
}

}  // namespace quenby
