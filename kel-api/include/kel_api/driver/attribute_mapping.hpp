// The attribute mapping of a feature class: which server attribute id receives each attribute
// (key and optional sub-feature kind) that a reader attaches to its geometry.
#pragma once

#include <kel_network/sending_geometry/header.hpp>
#include <optional>
#include <vector>

#include "kel_api/api_client.hpp"
#include "kel_api/error.hpp"
#include "kel_api/feature_api.hpp"
#include "kel_feature_class.pb.h"

namespace kel3_api {

// The map the upload looks every geometry attribute up in; a later insertion of a key wins.
using AttributeIdMap = kel_network::sending_geometry::AttributeMapping;
// Which description the mapping is derived from: a class, or the class of a feature.
using ClassOrFeatureId = ClassSelector;

// By the class's type and tags: the sub-feature rule for Profile classes and ShpCollection tags
// (a Profile's own attributes too, its sub-feature-kind attribute once per sub-feature kind), the
// SEG-Y rule for Segy2D and Segy3D tags (the class's own attributes), otherwise nothing.
[[nodiscard]] AttributeIdMap derive_attribute_mapping(
    const proto::FeatureClassDescription& description);

// The caller's list in order (later duplicates winning), then every sub-feature-kind entry of the
// class mapping over it. Without a list, the class mapping itself.
[[nodiscard]] AttributeIdMap apply_user_mapping(
    AttributeIdMap class_mapping, const std::optional<std::vector<AttributeMapping>>& user_mapping);

// Fetches the description and derives the mapping; runs in the span
// "get_attribute_mapping_for_class".
[[nodiscard]] Result<AttributeIdMap> get_attribute_mapping_for_class(ApiClient& client,
                                                                     const ClassOrFeatureId& id);

// The class mapping, replaced by the caller's list when one is given; the description is fetched
// in every case. Runs in the span "get_attribute_mapping".
[[nodiscard]] Result<AttributeIdMap> get_attribute_mapping(
    ApiClient& client, const ClassOrFeatureId& id,
    const std::optional<std::vector<AttributeMapping>>& user_mapping);

}  // namespace kel3_api
