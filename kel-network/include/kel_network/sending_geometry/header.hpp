// The header that opens every geometry of an upload: the collection's and each part's. It joins
// the upload's options, the geometry's metadata and what the caller adds, and the attribute
// mapping decides which attributes reach the server under which attribute id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <kel_geometry/attributes.hpp>
#include <kel_geometry/records.hpp>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "kel_network/sending_geometry/property.hpp"
#include "kel_network/sending_geometry/upload_sink.hpp"
#include "kel_upload_stream.pb.h"

namespace kel_network::sending_geometry {

// An attribute of the feature class, optionally for one sub-feature kind ("Horizon").
struct MappingKey {
  kel_geometry::AttributeKey key;
  std::optional<std::string> subfeature_kind;
  bool operator==(const MappingKey&) const = default;
};

struct MappingKeyHash {
  std::size_t operator()(const MappingKey& key) const;
};

// Attribute ids of the feature class by key.
using AttributeMapping = std::unordered_map<MappingKey, std::int64_t, MappingKeyHash>;

// What every header of one upload shares; copied into each.
struct UploadOptions {
  proto::RequestSrs srs;
  // Absent: no mapping is known and every attribute is sent with id -1.
  std::optional<AttributeMapping> mapping;
  std::int64_t feature_class_id = 0;
  std::int64_t commit_id = 0;
  std::string name;
  std::int32_t coordinatesystem = 0;
};

struct GeometryMetadata {
  std::string name;  // never sent: the header's name is the options' name
  kel_geometry::Point origin;
  kel_geometry::AttributeList attributes;
  bool temporal_z_axis = false;
};

// Debug forms for the trace: {(Custom("Age"), Some("Horizon")): 112, ...} in no fixed order,
// [(Custom("Age"), String("201")), ...], and the metadata record with its fields in order.
[[nodiscard]] std::string mapping_debug_text(const AttributeMapping& mapping);
[[nodiscard]] std::string attributes_debug_text(const kel_geometry::AttributeList& attributes);
[[nodiscard]] std::string debug_text(const GeometryMetadata& metadata);

// The attribute as the header carries it, or none when a mapping exists and lacks its key.
[[nodiscard]] std::optional<proto::FeatureAttribute> map_attribute(
    const std::optional<AttributeMapping>& mapping, const kel_geometry::Attribute& attribute,
    const std::optional<std::string>& subgeometry_kind);

// The header item of one geometry. Properties without a feature property id are left out.
[[nodiscard]] UploadMessage make_header(const UploadOptions& options,
                                        const std::optional<GeometryMetadata>& metadata,
                                        proto::GeometryType feature_type,
                                        std::span<const UploadProperty> properties,
                                        std::optional<proto::GridExtras> grid_extras,
                                        const PartId& id, const std::optional<PartId>& belongs_to);

}  // namespace kel_network::sending_geometry
