// The version call of the connection check. Its reply has no check of its own: an absent result
// has its own words here.
#include <kel_network/connection_probe.hpp>

#include "kel_api/client_helper.hpp"
#include "kel_api/network_api.hpp"
#include "kel_replies.pb.h"
#include "kel_requests.pb.h"

namespace kel3_api::network_api {

Result<std::string> get_version(const InterceptedChannel& network_service) {
  auto reply = client_helper::unary_call<proto::GetVersionResponse>(
      network_service, std::string(kel_network::kVersionMethod), proto::GetVersionRequest());
  if (!reply) return std::unexpected(std::move(reply.error()));
  switch (reply->result_case()) {
    case proto::GetVersionResponse::kResponse:
      return std::move(*reply->mutable_response()->mutable_semver());
    case proto::GetVersionResponse::kError:
      return std::unexpected(ErrorReport(KelProtoError{std::move(*reply->mutable_error())}));
    default:
      return std::unexpected(ErrorReport::message("got no result while calling get_version"));
  }
}

}  // namespace kel3_api::network_api
