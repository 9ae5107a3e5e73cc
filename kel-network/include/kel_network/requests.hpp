// Small builders of request messages that the API client and the workflow fill in.
#pragma once

#include "kel_requests.pb.h"

namespace kel_network {

void clear_add_attribute_request(proto::AddFeatureAttributeRequest& request);
[[nodiscard]] proto::NewFeatureAttribute attribute_request_default();
void set_attribute_request_type(proto::NewFeatureAttribute& attribute, proto::AttributeType type);
void clear_link_request(proto::CreateLinkAdjacencyRequest& request);
// The number is passed through unchanged, also when it names no target type.
void set_link_target_type(proto::CreateLinkAdjacencyRequest& request, int target_type);

}  // namespace kel_network
