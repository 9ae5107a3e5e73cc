// The stored login as the main view's server commands use it: each connects anew.
#pragma once

#include "kel_api/api_client.hpp"
#include "quenby/states.hpp"
#include "quenby/workflow_error.hpp"

namespace quenby {

inline constexpr std::string_view kNoCredentialsText = "No credentials available";

// A copy of the stored login; the lock is held only while copying.
[[nodiscard]] WorkflowResult<Credentials> current_credentials(AppState& app_state);

// A newly connected client for the stored login, or the connection's error text.
[[nodiscard]] WorkflowResult<kel3_api::ApiClient> ensure_logged_in(AppState& app_state);

}  // namespace quenby
