// Request builders.
#include "kel_network/requests.hpp"

namespace kel_network {

// Resets and fills request messages that the caller owns, so that one message object can serve for
// several calls.
void clear_add_attribute_request(proto::AddFeatureAttributeRequest& request) {
  request.set_feature_class_id(0);
  request.clear_attribute();
}

proto::NewFeatureAttribute attribute_request_default() {
  return {};
}

void set_attribute_request_type(proto::NewFeatureAttribute& attribute, proto::AttributeType type) {
  attribute.set_type(type);
}

void clear_link_request(proto::CreateLinkAdjacencyRequest& request) {
  request.set_parent_id(0);
  request.set_ref_id(0);
  request.set_target_type(proto::Element);
  request.set_owner_id(0);
  request.set_sibling_rank(0);
}

// The number is cast without a range check, so the caller must pass a value that LinkTargetType
// declares.
void set_link_target_type(proto::CreateLinkAdjacencyRequest& request, int target_type) {
  request.set_target_type(static_cast<proto::LinkTargetType>(target_type));
}

}  // namespace kel_network
