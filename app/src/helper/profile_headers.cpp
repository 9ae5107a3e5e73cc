// Profile files are inspected through the import driver, as shapefiles of a Profile class.
#include "quenby/profile_headers.hpp"

#include "kel_api/driver/header_inspection.hpp"
#include "kel_api/records.hpp"

namespace quenby {

ProfileHeaders read_profile_file_headers(const kel_parsers::OpenFolder& folder,
                                         const std::string& file_name) {
  return kel3_api::parse_found_shapefile_header(
      static_cast<std::int32_t>(kel3_api::GeometryType::Profile), folder, file_name);
}

}  // namespace quenby
