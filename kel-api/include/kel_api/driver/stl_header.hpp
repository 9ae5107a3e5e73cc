// The header of an STL file, known from its name alone: one opaque green TIN named after the
// file's stem.
#pragma once

#include <expected>
#include <filesystem>
#include <kel_geometry/error.hpp>
#include <kel_parsers/lib/file_header.hpp>
#include <string>
#include <vector>

namespace kel3_api {

// Empty when the expected kind does not accept a TIN; "TIN-metadata" when the file name has no
// stem or the stem is not UTF-8. The file is not opened.
[[nodiscard]] std::expected<std::vector<kel_parsers::FileHeader>, kel_geometry::ErrorReport>
stl_header(std::filesystem::path folder, const std::string& file_name,
           kel_parsers::GeometryKind expected_kind);

}  // namespace kel3_api
