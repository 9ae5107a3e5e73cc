// Deriving a feature class's attribute mapping from its description.
#include "kel_api/driver/attribute_mapping.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <kel_helper/tracing.hpp>
#include <type_traits>

#include "kel_api/client_helper.hpp"
#include "kel_replies.pb.h"
#include "kel_requests.pb.h"
#include "trace_targets.hpp"

namespace kel3_api {
namespace {

namespace tracing = kel_helper::tracing;

// Works out which attribute id belongs to each attribute name, optionally per kind of sub-feature.
// A feature class description is fetched from the server by class id or feature id, its tags and
// geometry type decide which attribute lists count, and the resulting map is then merged with a
// mapping the user may have supplied. Failures travel back as `Result` errors and are traced on
// the way out. The derivation and the merge need no client, so they can be called on a description
// or map already at hand.
constexpr int kProfileType = 7;
constexpr int kSegy2DTag = 1;
constexpr int kSegy3DTag = 2;
constexpr int kShpCollectionTag = 5;

using kel_network::sending_geometry::mapping_debug_text;
using kel_network::sending_geometry::MappingKey;

// The name is parsed into a key first, so two spellings that parse alike share one entry. A
// repeated pair of key and kind overwrites the earlier id, which makes the order of the calls
// significant. A `nullopt` kind is a separate entry from the same attribute with a kind.
void insert(AttributeIdMap& map, const std::string& name, std::optional<std::string> kind,
            std::int64_t id) {
  map.insert_or_assign(MappingKey{kel_geometry::parse_attribute_key(name), std::move(kind)}, id);
}

bool has_tag(const proto::FeatureClassDescription& description, int tag) {
  return std::ranges::any_of(description.tags(), [&](int t) { return t == tag; });
}

// The stored type when it lies in 1 to 7, else 0.
int geometry_type(const proto::FeatureClassDescription& description) {
  const int type = static_cast<int>(description.type());
  return type >= 1 && type <= 7 ? type : 0;
}

// Handles shapefile collections and profiles. Both take the attributes listed per sub-feature
// group, stored under the group's kind; profiles also take the feature's own attributes. For a
// collection that is not a profile, the feature's own attributes therefore do not enter the map.
AttributeIdMap sub_feature_mapping(const proto::FeatureClassDescription& description) {
  // The texts are made only for a trace: the description's text costs more than the mapping.
  if (tracing::enabled()) {
    tracing::emit(tracing::Level::debug, kFeatureApiTraceTarget,
                  "Fcd feature_class_description=" + description.ShortDebugString());
    std::string attributes;
    for (const auto& a : description.feature_attribute_descriptions()) {
      attributes += "[" + a.ShortDebugString() + "]";
    }
    tracing::emit(tracing::Level::debug, kFeatureApiTraceTarget,
                  "Attributes attributes=" + attributes);
  }
  // Just a size hint for `reserve`: the extra entries made per sub-feature name below are not
  // counted, and the map can still grow past it.
  std::size_t room = static_cast<std::size_t>(description.feature_attribute_descriptions_size());
  for (const auto& group : description.sub_feature_attribute_descriptions()) {
    room += static_cast<std::size_t>(group.feature_attribute_descriptions_size());
  }
  AttributeIdMap map;
  map.reserve(room);
  if (geometry_type(description) == kProfileType) {
    for (const auto& attribute : description.feature_attribute_descriptions()) {
      // The attribute that holds the sub-feature kind gets one entry per sub-feature name, all
      // with the same id, plus the entry without a kind below. With sub-features "a" and "b" and
      // id 9 that makes three entries: ("a", 9), ("b", 9) and (no kind, 9).
      if (kel_geometry::parse_attribute_key(attribute.name()) ==
          kel_geometry::AttributeKey::subfeature_kind()) {
        for (const auto& subfeature : description.subfeatures()) {
          insert(map, attribute.name(), subfeature.name(), attribute.id());
        }
      }
      insert(map, attribute.name(), std::nullopt, attribute.id());
    }
  }
  // Runs after the profile entries, so a group's id replaces one stored above for the same key and
  // kind.
  for (const auto& group : description.sub_feature_attribute_descriptions()) {
    for (const auto& attribute : group.feature_attribute_descriptions()) {
      insert(map, attribute.name(), group.sub_feature_kind(), attribute.id());
    }
  }
  if (tracing::enabled()) {
    tracing::emit(tracing::Level::debug, kFeatureApiTraceTarget,
                  "Get mapping mapping=" + mapping_debug_text(map));
  }
  return map;
}

// `Reply` has to be named by the caller, while `Request` is deduced. A reply that arrives without
// a description is turned into an error, so callers never mistake an empty default message for a
// real class.
template <class Reply, class Request>
Result<proto::FeatureClassDescription> fetch(ApiClientInner& inner, const std::string& method,
                                             const Request& request) {
  auto response = client_helper::take_response_message<Reply>(inner.feature_class, method, request);
  if (!response) return std::unexpected(std::move(response.error()));
  if (!response->has_feature_class_description()) {
    return std::unexpected(
        client_helper::missing_field("Field `feature_class_description` is Some."));
  }
  return std::move(*response->mutable_feature_class_description());
}

Result<proto::FeatureClassDescription> fetch_description(ApiClient& client,
                                                         const ClassOrFeatureId& id) {
  auto inner = get_client(client);
  if (!inner) return std::unexpected(std::move(inner.error()));
  // The kind of id picks the call: a class id asks for the class directly, a feature id asks for
  // the class of that feature. `std::get` below would throw if neither alternative were held.
  if (const auto* of_class = std::get_if<ClassSelector::Class>(&id.selected)) {
    proto::GetFeatureClassDescriptionRequest request;
    request.set_feature_class_id(of_class->feature_class_id);
    return fetch<proto::GetFeatureClassDescriptionResponse>(
        **inner, "/KelFeatureClassApi/get_feature_class_description", request);
  }
  proto::GetFcDescriptionOfFeatureRequest request;
  request.set_feature_id(std::get<ClassSelector::Feature>(id.selected).feature_id);
  return fetch<proto::GetFcDescriptionOfFeatureResponse>(
      **inner, "/KelFeatureClassApi/get_fc_description_of_feature", request);
}

// Passes the result through unchanged, so it can wrap a return statement; a success leaves no
// trace event.
template <class T>
Result<T> record_failure(Result<T> result) {
  if (!result) {
    tracing::event(tracing::Level::error, kFeatureApiTraceTarget, "error={}",
                   result.error().text());
  }
  return result;
}

}  // namespace

// Collections and profiles are tested first, so a description that also carries a SEG-Y tag still
// takes the sub-feature path. A class with none of these marks gives an empty map, which is not an
// error.
AttributeIdMap derive_attribute_mapping(const proto::FeatureClassDescription& description) {
  if (has_tag(description, kShpCollectionTag) || geometry_type(description) == kProfileType) {
    return sub_feature_mapping(description);
  }
  AttributeIdMap map;
  if (has_tag(description, kSegy2DTag) || has_tag(description, kSegy3DTag)) {
    for (const auto& attribute : description.feature_attribute_descriptions()) {
      insert(map, attribute.name(), std::nullopt, attribute.id());
    }
  }
  return map;
}

// A user mapping replaces the class mapping instead of adding to it. The exception is the class's
// sub-feature kind entries, which are copied in last and win over a user entry with the same key
// and kind. An empty but present user list thus leaves just those entries, while an absent one
// returns the class mapping whole.
AttributeIdMap apply_user_mapping(
    AttributeIdMap class_mapping,
    const std::optional<std::vector<AttributeMapping>>& user_mapping) {
  if (!user_mapping) return class_mapping;
  AttributeIdMap map;
  for (const auto& entry : *user_mapping) insert(map, entry.name, entry.subfeature_kind, entry.id);
  for (auto& [key, id] : class_mapping) {
    if (key.key == kel_geometry::AttributeKey::subfeature_kind()) map.insert_or_assign(key, id);
  }
  return map;
}

Result<AttributeIdMap> get_attribute_mapping_for_class(ApiClient& client,
                                                       const ClassOrFeatureId& id) {
  tracing::Span span("get_attribute_mapping_for_class");
  if (tracing::enabled()) {
    tracing::emit(tracing::Level::info, kFeatureApiTraceTarget, "id=" + debug_text(id));
  }
  auto description = fetch_description(client, id);
  if (!description) return record_failure<AttributeIdMap>(std::unexpected(description.error()));
  return derive_attribute_mapping(*description);
}

Result<AttributeIdMap> get_attribute_mapping(
    ApiClient& client, const ClassOrFeatureId& id,
    const std::optional<std::vector<AttributeMapping>>& user_mapping) {
  tracing::Span span("get_attribute_mapping");
  // Fetched even when the user supplies a mapping, because the sub-feature kind entries still come
  // from the class. A failed fetch therefore fails the call in both cases.
  auto class_mapping = get_attribute_mapping_for_class(client, id);
  if (!class_mapping) return record_failure(std::move(class_mapping));
  return apply_user_mapping(std::move(*class_mapping), user_mapping);
}

}  // namespace kel3_api
