// The part readers: each reads the XML content of one package part into its record.
// Nothing after the root element's end tag is looked at, and the root element's own name is
// not compared: the part's content type chose the reader.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kel_parsers/resqml/crs_records.hpp"
#include "kel_parsers/resqml/epc_records.hpp"
#include "kel_parsers/resqml/feature_records.hpp"
#include "kel_parsers/resqml/grid_records.hpp"
#include "kel_parsers/resqml/property_records.hpp"
#include "kel_parsers/resqml/representation_records.hpp"
#include "kel_parsers/resqml/xml_read_error.hpp"

namespace kel_parsers::resqml {

template <class Record>
using ReadResult = std::expected<Record, XmlReadError>;

// `part` is the part's bytes, UTF-8 encoded.
[[nodiscard]] ReadResult<ContentTypes> deserialize_content_types(std::string_view part);
[[nodiscard]] ReadResult<Relationships> deserialize_relationships(std::string_view part);
[[nodiscard]] ReadResult<EpcExternalPartReference> deserialize_epc_external_part_reference(
    std::string_view part);
[[nodiscard]] ReadResult<IjkGridRepresentation> deserialize_ijk_grid_representation(
    std::string_view part);
[[nodiscard]] ReadResult<CategoricalProperty> deserialize_categorical_property(
    std::string_view part);
[[nodiscard]] ReadResult<ContinuousProperty> deserialize_continuous_property(std::string_view part);
[[nodiscard]] ReadResult<DiscreteProperty> deserialize_discrete_property(std::string_view part);
[[nodiscard]] ReadResult<PropertyKind> deserialize_property_kind(std::string_view part);
[[nodiscard]] ReadResult<StringTableLookup> deserialize_string_table_lookup(std::string_view part);
[[nodiscard]] ReadResult<LocalTime3dCrs> deserialize_local_time_3d_crs(std::string_view part);
[[nodiscard]] ReadResult<LocalDepth3dCrs> deserialize_local_depth_3d_crs(std::string_view part);
[[nodiscard]] ReadResult<Interpretation> deserialize_interpretation(std::string_view part);
[[nodiscard]] ReadResult<GeneticBoundaryFeature> deserialize_genetic_boundary_feature(
    std::string_view part);
[[nodiscard]] ReadResult<TectonicBoundaryFeature> deserialize_tectonic_boundary_feature(
    std::string_view part);
[[nodiscard]] ReadResult<OrganizationFeature> deserialize_organization_feature(
    std::string_view part);
[[nodiscard]] ReadResult<GridConnectionSetRepresentation>
deserialize_grid_connection_set_representation(std::string_view part);
[[nodiscard]] ReadResult<SubRepresentation> deserialize_sub_representation(std::string_view part);

// What can still be told of an object part that no record was read from (its type is unknown
// here, or its record reader refused it), so that warnings can name it and users can tell
// whether it was one they needed. Each member is present when the part holds it readably.
struct ObjectSummary {
  std::optional<Uuid> uuid;                       // the root element's
  std::optional<std::string> title;               // of its Citation
  std::optional<Uuid> supporting_representation;  // the UUID its SupportingRepresentation names
};
[[nodiscard]] ObjectSummary summarize_object(std::string_view part);

}  // namespace kel_parsers::resqml
