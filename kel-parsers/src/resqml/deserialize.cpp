// The part readers, one per root record, all through the one record reader.
#include "kel_parsers/resqml/deserialize.hpp"

#include "record_reader.hpp"
#include "xml_part.hpp"

namespace kel_parsers::resqml {
namespace {

// The first child element of this local name, whatever its prefix.
pugi::xml_node child(pugi::xml_node parent, std::string_view name) {
  // A null parent has no children in pugixml, so the loop ends at once and an empty node comes
  // back; nested lookups need no check between levels.
  for (auto node = parent.first_child(); node; node = node.next_sibling()) {
    // Text can stand between elements in the child list, so the node type is tested before the
    // name.
    if (node.type() == pugi::node_element && detail::local_name(node.name()) == name) return node;
  }
  return {};
}

// Drops the reason a text failed to parse: a malformed UUID counts the same as an absent one.
std::optional<Uuid> uuid_in(std::string_view text) {
  auto uuid = parse_uuid(text);
  return uuid ? std::optional(*uuid) : std::nullopt;
}

}  // namespace

using detail::read_part;

// The readers from here down to the sub-representation differ only in the record type they hand to
// read_part; its result, failure included, goes to the caller unchanged.
ReadResult<ContentTypes> deserialize_content_types(std::string_view part) {
  return read_part<ContentTypes>(part);
}
ReadResult<Relationships> deserialize_relationships(std::string_view part) {
  return read_part<Relationships>(part);
}
ReadResult<EpcExternalPartReference> deserialize_epc_external_part_reference(
    std::string_view part) {
  return read_part<EpcExternalPartReference>(part);
}
ReadResult<IjkGridRepresentation> deserialize_ijk_grid_representation(std::string_view part) {
  return read_part<IjkGridRepresentation>(part);
}
ReadResult<CategoricalProperty> deserialize_categorical_property(std::string_view part) {
  return read_part<CategoricalProperty>(part);
}
ReadResult<ContinuousProperty> deserialize_continuous_property(std::string_view part) {
  return read_part<ContinuousProperty>(part);
}
ReadResult<DiscreteProperty> deserialize_discrete_property(std::string_view part) {
  return read_part<DiscreteProperty>(part);
}
ReadResult<PropertyKind> deserialize_property_kind(std::string_view part) {
  return read_part<PropertyKind>(part);
}
ReadResult<StringTableLookup> deserialize_string_table_lookup(std::string_view part) {
  return read_part<StringTableLookup>(part);
}
ReadResult<LocalTime3dCrs> deserialize_local_time_3d_crs(std::string_view part) {
  return read_part<LocalTime3dCrs>(part);
}
ReadResult<LocalDepth3dCrs> deserialize_local_depth_3d_crs(std::string_view part) {
  return read_part<LocalDepth3dCrs>(part);
}
ReadResult<Interpretation> deserialize_interpretation(std::string_view part) {
  return read_part<Interpretation>(part);
}
ReadResult<GeneticBoundaryFeature> deserialize_genetic_boundary_feature(std::string_view part) {
  return read_part<GeneticBoundaryFeature>(part);
}
ReadResult<TectonicBoundaryFeature> deserialize_tectonic_boundary_feature(std::string_view part) {
  return read_part<TectonicBoundaryFeature>(part);
}
ReadResult<OrganizationFeature> deserialize_organization_feature(std::string_view part) {
  return read_part<OrganizationFeature>(part);
}
ReadResult<GridConnectionSetRepresentation> deserialize_grid_connection_set_representation(
    std::string_view part) {
  return read_part<GridConnectionSetRepresentation>(part);
}
ReadResult<SubRepresentation> deserialize_sub_representation(std::string_view part) {
  return read_part<SubRepresentation>(part);
}

// Has no way to report failure: a part that does not load gives an empty summary, and a field that
// is missing or malformed does not stop the others from being filled.
ObjectSummary summarize_object(std::string_view part) {
  ObjectSummary summary;
  // Nodes in pugixml are handles into the document that owns the tree, so it must outlive root and
  // the nodes found below.
  pugi::xml_document document;
  const auto root = detail::load_part(document, part);
  if (!root) return summary;
  for (const auto& attribute : root->attributes()) {
    // The loop does not stop at a match: with both uuid and x:uuid present the later one decides,
    // and if that one is malformed it clears the earlier.
    if (detail::local_name(attribute.name()) == "uuid") summary.uuid = uuid_in(attribute.value());
  }
  if (const auto title = child(child(*root, "Citation"), "Title")) {
    // child_value gives an empty string for an element without text; the title is set only if its
    // references resolve.
    auto text = detail::resolve_references(title.child_value());
    if (text) summary.title = std::move(*text);
  }
  // This UUID is the text of a child element, while the object's own is an attribute of the root.
  if (const auto uuid = child(child(*root, "SupportingRepresentation"), "UUID")) {
    summary.supporting_representation = uuid_in(uuid.child_value());
  }
  return summary;
}

}  // namespace kel_parsers::resqml
