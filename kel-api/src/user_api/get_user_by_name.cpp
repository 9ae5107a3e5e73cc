// Users.
#include "../client_helper/service_of.hpp"
#include "kel_api/client_helper.hpp"
#include "kel_api/conversions.hpp"
#include "kel_api/typed_operations.hpp"
#include "kel_user.pb.h"

namespace kel3_api::user_api {

// Looks up one user by name over the client's user_management service and returns the converted
// record; a failed call passes its error on, and a reply without a user is an error too.
Result<UserRecord> get_user_by_name(ApiClient& client, std::string_view name) {
  return client_helper::with_client(client, [&](ApiClientInner& inner) -> Result<UserRecord> {
    schema::GetUserByNameRequest request;
    request.set_name(std::string(name));
    auto response = client_helper::take_response_message<schema::GetUserByNameResponse>(
        inner.user_management, "/KelUserManagment/GetUserByName", request);
    if (!response) return std::unexpected(std::move(response.error()));
    // Checked first because mutable_user would create an empty user where the reply has none.
    if (!response->has_user()) {
      return std::unexpected(client_helper::missing_field("This request returns a user"));
    }
    return user_from_proto(std::move(*response->mutable_user()));
  });
}

}  // namespace kel3_api::user_api
