// The X3DOM binary reader: a coordinate file with its index and optional colour files, described
// and imported as one coloured triangulated surface.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"
#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"
#include "kel_parsers/lib/mesh_surface.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::x3dombinary {

// One Tin header named by header_name, with the colour file's colour when that file opens; an
// empty list when the feature class expects another kind. The coordinate and index files must
// exist but are not read.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    std::filesystem::path folder, const std::string& file_name, GeometryKind expected_kind);

// Opens the collection "Tin-Metadata" with the mesh colour and fills one TIN: every vertex, then
// every triangle. Fails with "X3DOM binary does not contain enough vertices (N<3).", "X3DOM
// binary does not contain any triangles." or, for a triangle naming a vertex the set does not
// hold, "X3DOM binary triangle <t> names vertex <v>, but the mesh has only <n> vertices.". The
// options are not read.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_x3dom_binary(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

inline constexpr ReaderEntry<import_x3dom_binary> parse_file{};

// The navigation-line form: the same import kept in memory.
[[nodiscard]] std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport>
parse_navigation_line(std::filesystem::path folder, std::string file_name);

}  // namespace kel_parsers::x3dombinary
