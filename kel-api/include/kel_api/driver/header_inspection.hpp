// What a file holds, before anything is imported: one header per importable object.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <kel_geometry/error.hpp>
#include <kel_parsers/lib/file_header.hpp>
#include <kel_parsers/lib/open_folder.hpp>
#include <string>
#include <vector>

#include "kel_api/input_format.hpp"

namespace kel3_api {

// Asks the format's header reader, expecting the kind of the feature class's geometry type
// (proto::GeometryType); its headers or its error come back unchanged. Formats without a header
// reader fail with "This header parser does not support this file format yet.". No network.
[[nodiscard]] std::expected<std::vector<kel_parsers::FileHeader>, kel_geometry::ErrorReport>
parse_file_header(InputFormat format, std::int32_t geometry_type, std::filesystem::path folder,
                  const std::string& file_name);

// The headers of the shapefile `file_name` that the program found in `folder` (the profile folder
// scan), not one a user chose: a link is followed only to a file inside the folder, and the
// folder's descriptor, and its listing where it was listed, serve every file of the shapefile.
[[nodiscard]] std::expected<std::vector<kel_parsers::FileHeader>, kel_geometry::ErrorReport>
parse_found_shapefile_header(std::int32_t geometry_type, const kel_parsers::OpenFolder& folder,
                             const std::string& file_name);

}  // namespace kel3_api
