// The part readers, one per root record, all through the one record reader.
#include "kel_parsers/resqml/deserialize.hpp"

#include "record_reader.hpp"

namespace kel_parsers::resqml {

using detail::read_part;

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

}  // namespace kel_parsers::resqml
