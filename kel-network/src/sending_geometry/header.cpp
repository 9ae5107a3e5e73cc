// Geometry headers and the attribute mapping.
#include "kel_network/sending_geometry/header.hpp"

#include <fmt/format.h>

#include <functional>
#include <kel_helper/tracing.hpp>

#include "kel_network/debug_form.hpp"
#include "kel_network/geometry_conversions.hpp"
#include "trace_targets.hpp"

namespace kel_network::sending_geometry {
namespace {

// The text of the first SubfeatureKind attribute that holds a text.
std::optional<std::string> subfeature_kind_of(const kel_geometry::AttributeList& attributes) {
  // A matching attribute whose value is not a text does not end the search, so a later one that
  // holds a text still counts.
  for (const auto& [key, value] : attributes) {
    if (key.kind() != kel_geometry::AttributeKey::Kind::SubfeatureKind) continue;
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
  }
  return std::nullopt;
}

// Anything but CellAligned counts as vertex data, so a further alignment would land on the vertex
// side until it gets its own case here.
proto::PropertyLocation property_location(kel_geometry::PropertyAlignment alignment) {
  return alignment == kel_geometry::PropertyAlignment::CellAligned
             ? proto::PropertyLocationPrimitive
             : proto::PropertyLocationVertex;
}

}  // namespace

// The opening brace makes the size 1, so a size above 1 means that an entry has been written and a
// comma is due. Entries follow the iteration order of the map.
std::string mapping_debug_text(const AttributeMapping& mapping) {
  std::string text = "{";
  for (const auto& [key, id] : mapping) {
    text += fmt::format(
        "{}({}, {}): {}", text.size() > 1 ? ", " : "", kel_geometry::debug_text(key.key),
        key.subfeature_kind ? fmt::format("Some({:?})", *key.subfeature_kind) : std::string("None"),
        id);
  }
  return text + "}";
}

std::string attributes_debug_text(const kel_geometry::AttributeList& attributes) {
  std::string text = "[";
  for (const auto& [key, value] : attributes) {
    text += fmt::format("{}({}, {})", text.size() > 1 ? ", " : "", kel_geometry::debug_text(key),
                        kel_geometry::debug_text(value));
  }
  return text + "]";
}

// Doubled braces come out of fmt as single ones, and {:?} quotes and escapes the name, so a line
// break in a name does not split the text.
std::string debug_text(const GeometryMetadata& metadata) {
  const auto& origin = metadata.origin;
  return fmt::format(
      "GeometryMetadata {{ name: {:?}, origin: Point {{ x: {}, y: {}, z: {} }}, attributes: {}, "
      "temporal_z_axis: {} }}",
      metadata.name, debug_float(origin.x), debug_float(origin.y), debug_float(origin.z),
      attributes_debug_text(metadata.attributes), metadata.temporal_z_axis);
}

// Equal keys must give equal hashes, so whatever is mixed in here must also count in the
// comparison of two keys. The added 1 lets a kind whose text hashes to 0 still change the result;
// a key without a kind keeps the plain hash of its attribute key.
std::size_t MappingKeyHash::operator()(const MappingKey& key) const {
  std::size_t hash = std::hash<kel_geometry::AttributeKey>{}(key.key);
  if (key.subfeature_kind) hash ^= std::hash<std::string>{}(*key.subfeature_kind) * 31 + 1;
  return hash;
}

// Has three outcomes: without a mapping the attribute is converted and gets the id -1, with a
// matching entry it gets the id of that entry, and with a mapping but no matching entry the result
// is empty and make_header leaves the attribute out. The lookup joins the attribute key with the
// kind of the geometry; there is no second try without the kind.
std::optional<proto::FeatureAttribute> map_attribute(
    const std::optional<AttributeMapping>& mapping, const kel_geometry::Attribute& attribute,
    const std::optional<std::string>& subgeometry_kind) {
  const auto& [key, value] = attribute;
  if (!mapping) {
    auto converted = attribute_value_to_proto(key, value);
    converted.set_id(-1);
    return converted;
  }
  std::optional<proto::FeatureAttribute> result;
  if (const auto found = mapping->find(MappingKey{key, subgeometry_kind});
      found != mapping->end()) {
    result = attribute_value_to_proto(key, value);
    result->set_id(found->second);
  }
  // Reports hits and misses alike; the path without a mapping has already returned.
  kel_helper::tracing::event(kel_helper::tracing::Level::debug, kCreateCallTarget,
                             "Map attributes: pair: ({}, {}), subgeometry_kind: {}, res: {}",
                             kel_geometry::debug_text(key), kel_geometry::debug_text(value),
                             subgeometry_kind.value_or("None"), result ? "Some" : "None");
  return result;
}

// Fills the header from the options, the metadata and the declared properties, but sends nothing;
// start_part does that. The id is made by the caller because the property buffers and the footer
// must carry the same one.
UploadMessage make_header(const UploadOptions& options,
                          const std::optional<GeometryMetadata>& metadata,
                          proto::GeometryType feature_type,
                          std::span<const UploadProperty> properties,
                          std::optional<proto::GridExtras> grid_extras, const PartId& id,
                          const std::optional<PartId>& belongs_to) {
  kel_helper::tracing::Span span("make_header");
  // The check spares the cost of building the debug texts when tracing is off.
  if (kel_helper::tracing::enabled()) {
    kel_helper::tracing::emit(
        kel_helper::tracing::Level::debug, kCreateCallTarget,
        fmt::format(
            "Metadata mapping: mapping: {}, metadata: {}",
            options.mapping ? "Some(" + mapping_debug_text(*options.mapping) + ")" : "None",
            metadata ? "Some(" + attributes_debug_text(metadata->attributes) + ")" : "None"));
  }
  UploadMessage item;
  auto& header = *item.mutable_header();
  header.set_name(options.name);
  // Without metadata the temporal axis, the origin and the attributes stay unset in the message.
  if (metadata) {
    header.set_temporal_z_axis(metadata->temporal_z_axis);
    *header.mutable_origin() = point_to_proto(metadata->origin);
    // Found once from the whole list before the loop, so an attribute that stands ahead of the
    // subfeature kind is looked up with it too.
    const auto subgeometry_kind = subfeature_kind_of(metadata->attributes);
    for (const auto& attribute : metadata->attributes) {
      if (auto mapped = map_attribute(options.mapping, attribute, subgeometry_kind)) {
        *header.add_feature_attribute_values() = std::move(*mapped);
      }
    }
  }
  header.set_feature_type(feature_type);
  header.set_feature_class_id(options.feature_class_id);
  *header.mutable_srs() = options.srs;
  header.set_coordinatesystem(options.coordinatesystem);
  if (grid_extras) *header.mutable_grid_extras() = std::move(*grid_extras);
  for (const auto& property : properties) {
    // Undeclared ids are skipped here just as init_property_buffers gives such properties no
    // buffer. The position of an entry therefore equals the property number in the batches: with
    // ids on the first and third of three properties, the entries 0 and 1 belong to the numbers 0
    // and 1. Both loops must keep the same filter and order.
    if (!property.feature_property_id) continue;
    auto& entry = *header.add_properties();
    entry.set_name(property.description.name);
    entry.set_tpe(
        property_datatype_to_proto(kel_geometry::property_type(property.description.data)));
    entry.set_kind(property_location(property.description.alignment));
    entry.set_feature_property_id(*property.feature_property_id);
  }
  set_uuid_bytes(*header.mutable_id(), id);
  if (belongs_to) set_uuid_bytes(*header.mutable_belongs_to_collection(), *belongs_to);
  header.set_commit_id(options.commit_id);
  if (kel_helper::tracing::enabled()) {
    kel_helper::tracing::emit(kel_helper::tracing::Level::debug, kCreateCallTarget,
                              "Construct Create geometry header: " + header.ShortDebugString());
  }
  return item;
}

}  // namespace kel_network::sending_geometry
