// The header inspection of SFS and SFSPLUS files: the geometry kind of the first keyword and, for
// SFSPLUS, the properties the side file declares.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"

namespace kel_parsers::sfs {

inline constexpr std::string_view kInvalidSfsGeometry = "Invalid SFS geometry.";
inline constexpr std::string_view kMalformedSfsHeader =
    "Malformated SFS file. Cannot parse header.";

// The kind of the text's first geometry keyword, after blank text: tin and trianglenet Tin,
// multipoint PointSet, multilinestring MultiLine, multipolygon and tetrahedronnet Tetrahedral,
// geometrycollection Undefined. The other keywords fail with kMalformedSfsHeader, text without a
// keyword with kInvalidSfsGeometry.
[[nodiscard]] std::expected<GeometryKind, kel_geometry::ErrorReport> read_sfs_geometry_kind(
    std::string_view text);

// The file name without ".SFSP", then without ".SFS", wherever they stand.
[[nodiscard]] std::string header_name(std::string_view file_name);

// One header named header_name(file_name) with the kind of the first keyword (in the first 64 KiB)
// and, for SFSPLUS, one property per side file property; none when the expected kind does not
// match. A missing side file is no error.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> inspect_sfs_file(
    const std::filesystem::path& folder, const std::string& file_name, GeometryKind expected_kind,
    bool sfsplus);

}  // namespace kel_parsers::sfs
