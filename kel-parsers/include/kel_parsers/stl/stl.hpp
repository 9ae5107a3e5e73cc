// The STL reader: an STL file described as one triangulated surface, and imported as one.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"
#include "kel_parsers/lib/mesh_surface.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::stl {

// One Tin header named after the file's stem, with the default colour; an empty list when the
// feature class expects another kind. The file is not opened. A path without a stem, or one that
// is not valid UTF-8, fails with "TIN-metadata".
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    std::filesystem::path folder, const std::string& file_name, GeometryKind expected_kind);

// Imports the file as a collection named by the file name, coloured with the default colour,
// holding one TIN of the merged vertices and the facets, triangles sent before points. Content
// that is no STL, and a file without facets ("the file holds no facets"), fail with
// InvalidGeometry of file type "STL". The options are not read.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_stl(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

inline constexpr ReaderEntry<import_stl> parse_file{};

}  // namespace kel_parsers::stl
