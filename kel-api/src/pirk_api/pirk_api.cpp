// The Pirk calls and their records.
#include "kel_api/pirk_api.hpp"

#include <kel_helper/tracing.hpp>

#include "../client_helper/service_of.hpp"
#include "kel_api/client_helper.hpp"
#include "kel_replies.pb.h"
#include "kel_requests.pb.h"

namespace kel3_api::pirk_api {

namespace types {

// Lists the Pirk elements and links held by the server and creates new links. The three calls open
// a tracing span, send their request over the client's pirk service inside with_client and pass
// the reply through the converters in `types`. Those converters also validate, so a reply that
// arrived intact can still end as an error, for instance for an element without a body.
Result<PirkElement> pirk_element_from_proto(proto::PirkElement element) {
  if (!element.has_body()) {
    return std::unexpected(client_helper::missing_field("Field `body` is Some."));
  }
  // `element` is the function's own object, which is why the label can be moved out of it.
  auto& body = *element.mutable_body();
  return PirkElement{element.id(), std::move(*body.mutable_label()), body.owner_id()};
}

Result<NodeLink> node_link_from_proto(const proto::NodeLink& link) {
  // Checked as a plain number before the cast below: 0 and 1 pass, while 2 or -1 ends as "Bad
  // value.", so no other number reaches a TargetType.
  const int target = link.target_type();
  if (target != 0 && target != 1) {
    return std::unexpected(ErrorReport::message("Bad value."));
  }
  return NodeLink{
      .id = link.id(),
      .ref_id = link.ref_id(),
      .target_type = static_cast<TargetType>(target),
      .parent_id = link.parent_id(),
      .owner_id = link.owner_id(),
      .sibling_rank = link.sibling_rank(),
  };
}

}  // namespace types

Result<std::vector<PirkElement>> kelr_list_all_elements(ApiClient& client) {
  // Lives until the function returns, so the span covers the call and the conversion of the reply.
  kel_helper::tracing::Span span("kelr_list_all_elements");
  return client_helper::with_client(
      client, [](ApiClientInner& inner) -> Result<std::vector<PirkElement>> {
        auto response = client_helper::take_response_message<proto::ListAllElementsResponse>(
            inner.pirk, "/KelPirk/ListAllElements", proto::ListAllElementsRequest());
        if (!response) return std::unexpected(std::move(response.error()));
        return client_helper::convert_list<PirkElement>(*response->mutable_element_list(),
                                                        types::pirk_element_from_proto);
      });
}

Result<std::vector<NodeLink>> kelr_list_all_element_links(ApiClient& client) {
  kel_helper::tracing::Span span("kelr_list_all_element_links");
  return client_helper::with_client(
      client, [](ApiClientInner& inner) -> Result<std::vector<NodeLink>> {
        auto response = client_helper::take_response_message<proto::ListAllElementLinksResponse>(
            inner.pirk, "/KelPirk/ListAllElementLinks", proto::ListAllElementLinksRequest());
        if (!response) return std::unexpected(std::move(response.error()));
        return client_helper::convert_list<NodeLink>(
            *response->mutable_nodelink_list(),
            [](const proto::NodeLink& link) { return types::node_link_from_proto(link); });
      });
}

Result<NodeLink> kelr_create_link_adjacency(ApiClient& client, std::int64_t parent_id,
                                            std::int64_t ref_id, TargetType target_type,
                                            std::int32_t owner_id, std::int64_t sibling_rank) {
  kel_helper::tracing::Span span("kelr_create_link_adjacency");
  return client_helper::with_client(client, [&](ApiClientInner& inner) -> Result<NodeLink> {
    proto::CreateLinkAdjacencyRequest request;
    request.set_parent_id(parent_id);
    request.set_ref_id(ref_id);
    // The cast relies on TargetType and the protobuf enum using the same numbers;
    // node_link_from_proto casts the other way, so both have to change together.
    request.set_target_type(static_cast<proto::LinkTargetType>(target_type));
    request.set_owner_id(owner_id);
    request.set_sibling_rank(sibling_rank);
    auto response = client_helper::take_response_message<proto::CreateLinkAdjacencyResponse>(
        inner.pirk, "/KelPirk/CreateLinkAdjacency", request);
    if (!response) return std::unexpected(std::move(response.error()));
    if (!response->has_nl()) {
      return std::unexpected(client_helper::missing_field("Field `nl` is Some."));
    }
    // The new link passes the same target check as listed ones. An error from here comes after the
    // server has answered, so it does not show that no link was created.
    return types::node_link_from_proto(response->nl());
  });
}

}  // namespace kel3_api::pirk_api
