// The element tree of the server's Pirk service: elements, the links that place elements and
// features under parent nodes, and the creation of one link.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kel_api/api_client.hpp"
#include "kel_api/error.hpp"
#include "kel_records.pb.h"

namespace kel3_api::pirk_api {

namespace types {

// What a link's ref_id names.
enum class TargetType : std::uint8_t {
  Element = 0,
  Geometry = 1,  // a feature stored on the server
};

struct PirkElement {
  std::int64_t id = 0;
  std::string label;
  std::int32_t owner_id = 0;
  bool operator==(const PirkElement&) const = default;
};

struct NodeLink {
  std::int64_t id = 0;
  std::int64_t ref_id = 0;
  TargetType target_type = TargetType::Element;
  std::int64_t parent_id = 0;  // 0 at the top of the tree
  std::int32_t owner_id = 0;
  std::int64_t sibling_rank = 0;  // siblings are listed in ascending rank
  bool operator==(const NodeLink&) const = default;
};

// "Field `body` is Some." for an element without its body.
[[nodiscard]] Result<PirkElement> pirk_element_from_proto(proto::PirkElement element);
// "Bad value." for a target type other than 0 and 1.
[[nodiscard]] Result<NodeLink> node_link_from_proto(const proto::NodeLink& link);

}  // namespace types

using types::NodeLink;
using types::PirkElement;
using types::TargetType;

// "/KelPirk/ListAllElements", in reply order; the whole list or an error.
[[nodiscard]] Result<std::vector<PirkElement>> kelr_list_all_elements(ApiClient& client);
// "/KelPirk/ListAllElementLinks", in reply order.
[[nodiscard]] Result<std::vector<NodeLink>> kelr_list_all_element_links(ApiClient& client);
// "/KelPirk/CreateLinkAdjacency": the created link ("Field `nl` is Some." when the reply lacks it).
[[nodiscard]] Result<NodeLink> kelr_create_link_adjacency(ApiClient& client, std::int64_t parent_id,
                                                          std::int64_t ref_id,
                                                          TargetType target_type,
                                                          std::int32_t owner_id,
                                                          std::int64_t sibling_rank);

}  // namespace kel3_api::pirk_api
