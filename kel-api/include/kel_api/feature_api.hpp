// The public entry for creating one feature on the server from one file: first the mapping of the
// file's attributes onto the target class's attributes, then the import, which reads the file,
// streams it and returns the created feature's description.
//
// The two steps belong to the file import driver, which defines, in namespace kel3_api, for its
// request type R (with the fields `feature_class_id` and `user_mapping`):
//   Result<AttributeMappings> get_attribute_mapping(ApiClient&, const ClassSelector&,
//                                                   const decltype(R::user_mapping)&);
//   Result<FeatureRecord> create_feature_from_file(ApiClient&, AttributeMappings, const R&);
// and finds them here by lookup when the entry is used with R.
#pragma once

#include <cstdint>
#include <kel_helper/tracing.hpp>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "kel_api/api_client.hpp"
#include "kel_api/error.hpp"
#include "kel_api/records.hpp"

namespace kel3_api {

// Which feature-class description the attribute mapping is built from.
struct ClassSelector {
  struct Class {
    std::int64_t feature_class_id = 0;
  };
  struct Feature {
    std::int64_t feature_id = 0;
  };
  std::variant<Class, Feature> selected;

  [[nodiscard]] static ClassSelector of_class(std::int64_t id) { return {Class{id}}; }
  [[nodiscard]] static ClassSelector of_feature(std::int64_t id) { return {Feature{id}}; }
};
// "Class(10)" or "Feature(7)".
[[nodiscard]] std::string debug_text(const ClassSelector& selector);

// Where one of the file's attributes goes on the server.
struct AttributeMapping {
  std::string name;
  std::int64_t id = 0;
  std::optional<std::string> subfeature_kind;
  bool operator==(const AttributeMapping&) const = default;
};
// AttributeMapping { name: "Author", id: 101, subfeature_kind: None }
[[nodiscard]] std::string debug_text(const AttributeMapping& mapping);

namespace feature_api {

inline constexpr std::string_view kTraceTarget = "kel3_api::feature_api";

// Creates one feature from the request's file. Nothing of the file is read when the mapping
// fails; every failure comes back as its step reported it.
template <class FileImportRequest>
[[nodiscard]] Result<FeatureRecord> kelr_create_feature(ApiClient& client,
                                                        const FileImportRequest& request) {
  kel_helper::tracing::Span span("kelr_create_feature");
  auto mapping = get_attribute_mapping(client, ClassSelector::of_class(request.feature_class_id),
                                       request.user_mapping);
  if (!mapping) return std::unexpected(std::move(mapping.error()));
  return create_feature_from_file(client, std::move(*mapping), request);
}

}  // namespace feature_api

using feature_api::kelr_create_feature;

}  // namespace kel3_api
