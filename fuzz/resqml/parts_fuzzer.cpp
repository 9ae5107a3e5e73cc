// Every part reader and the text converters on the same input: none may crash, hang or
// touch memory it does not own, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kel_parsers/resqml/content_type.hpp"
#include "kel_parsers/resqml/deserialize.hpp"
#include "kel_parsers/resqml/relationship_id.hpp"
#include "kel_parsers/resqml/uuid.hpp"

using namespace kel_parsers::resqml;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view part(reinterpret_cast<const char*>(data), size);
  (void)deserialize_content_types(part);
  (void)deserialize_relationships(part);
  (void)deserialize_epc_external_part_reference(part);
  (void)deserialize_ijk_grid_representation(part);
  (void)deserialize_categorical_property(part);
  (void)deserialize_continuous_property(part);
  (void)deserialize_property_kind(part);
  (void)deserialize_string_table_lookup(part);
  (void)deserialize_local_time_3d_crs(part);
  (void)deserialize_local_depth_3d_crs(part);
  (void)deserialize_interpretation(part);
  (void)deserialize_genetic_boundary_feature(part);
  (void)deserialize_tectonic_boundary_feature(part);
  (void)deserialize_organization_feature(part);
  (void)deserialize_grid_connection_set_representation(part);
  (void)deserialize_sub_representation(part);
  if (size < 256) {
    (void)parse_content_type(part);
    (void)parse_relationship_id(part);
    (void)parse_uuid(part);
  }
  return 0;
}
