// The upload's server calls over the Kel API client, connected with the login in `AppState`.
#pragma once

#include "quenby/upload/upload_server.hpp"

namespace quenby::upload {

// Logs in anew with the held login; the connection closes when the server is dropped.
[[nodiscard]] ServerResult<std::unique_ptr<UploadServer>> connect_kel_api_upload_server(
    AppState& app_state);

}  // namespace quenby::upload
