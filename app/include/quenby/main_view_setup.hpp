// What the main view offers for choice, fetched from the server after login.
#pragma once

#include <string>
#include <vector>

#include "kel_api/records.hpp"
#include "quenby/pirk_listing.hpp"
#include "quenby/states.hpp"
#include "quenby/workflow_error.hpp"

namespace quenby {

// The user data of one set-up and the page's `MainViewSetup` text: class names, reference
// system names, Pirk lines and each class's position among the reference systems.
struct MainViewSetup {
  UserData user_data;
  std::string answer;
};

// Keeps the Profile classes in reply order. A class whose reference system is not listed is a
// server fault; it is an error text ("we have valid srss") and nothing is stored.
[[nodiscard]] WorkflowResult<MainViewSetup> assemble_main_view(
    std::vector<kel3_api::SrsRecord> srs_list,
    const std::vector<kel3_api::FeatureClassWithCount>& feature_classes,
    std::vector<PirkTreeLine> pirk_lines, std::int32_t user_id);

}  // namespace quenby
