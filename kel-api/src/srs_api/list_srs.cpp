// Spatial reference systems.
#include "../client_helper/service_of.hpp"
#include "kel_api/client_helper.hpp"
#include "kel_api/conversions.hpp"
#include "kel_api/typed_operations.hpp"
#include "kel_replies.pb.h"
#include "kel_requests.pb.h"

namespace kel3_api::srs_api {

// Fetches the server's spatial reference systems with an empty request over the client's srs
// service and returns them as SrsRecord values; a failed call passes its error on.
Result<std::vector<SrsRecord>> list_srs(ApiClient& client) {
  return client_helper::with_client(
      client, [](ApiClientInner& inner) -> Result<std::vector<SrsRecord>> {
        auto response = client_helper::take_response_message<proto::ListSrsResponse>(
            inner.srs, "/KelSrsApi/list_srs", proto::ListSrsRequest());
        if (!response) return std::unexpected(std::move(response.error()));
        // The lambda takes each definition by value, so it owns what it moves into
        // copy_srs_definition.
        return client_helper::convert_list<SrsRecord>(
            *response->mutable_srs_list(), [](proto::SrsDefinition srs) -> Result<SrsRecord> {
              return copy_srs_definition(std::move(srs));
            });
      });
}

}  // namespace kel3_api::srs_api
