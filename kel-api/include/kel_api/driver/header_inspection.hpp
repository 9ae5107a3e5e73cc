// What a file holds, before anything is imported: one header per importable object.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <kel_geometry/error.hpp>
#include <kel_parsers/lib/file_header.hpp>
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

}  // namespace kel3_api
