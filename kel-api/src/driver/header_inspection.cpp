// Header inspection, dispatched through the format table.
#include "kel_api/driver/header_inspection.hpp"

#include <kel_parsers/gis/gis_readers.hpp>
#include <kel_parsers/lib/chosen_file.hpp>

#include "allocation_guard.hpp"
#include "kel_api/driver/format_table.hpp"
#include "kel_api/driver/import_options.hpp"

namespace kel3_api {

// Lists the headers in a geometry file without importing it, by looking up the format's header
// function and calling it with the folder, name and expected kind. A format without such a
// function is refused before the path is touched. A second entry goes straight to the shapefile
// reader for a file in a folder that is already open.
std::expected<std::vector<kel_parsers::FileHeader>, kel_geometry::ErrorReport> parse_file_header(
    InputFormat format, std::int32_t geometry_type, std::filesystem::path folder,
    const std::string& file_name) {
  const HeaderEntry header = format_entry(format).header;
  if (!header) {
    return std::unexpected(kel_geometry::ErrorReport::message(
        "This header parser does not support this file format yet."));
  }
  const std::filesystem::path path = folder / file_name;
  auto chosen = kel_parsers::follow_chosen_file(path);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // Inspected where it really lives, as the import reads it.
  const bool followed = *chosen != path;
  return guard_allocation([&] {
    return header(followed ? chosen->parent_path() : std::move(folder),
                  followed ? chosen->filename().string() : file_name,
                  geometry_kind_from_type(geometry_type));
  });
}

std::expected<std::vector<kel_parsers::FileHeader>, kel_geometry::ErrorReport>
parse_found_shapefile_header(std::int32_t geometry_type, const kel_parsers::OpenFolder& folder,
                             const std::string& file_name) {
  return guard_allocation([&] {
    return kel_parsers::gis::shapefile::parse_header_in(
        folder, file_name,
        kel_parsers::gdal_based::new_gdal_header_options(geometry_kind_from_type(geometry_type)));
  });
}

}  // namespace kel3_api
