// The GOCAD reader's import: one object of a GOCAD ASCII file into one collection.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "kel_geometry/error.hpp"
#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/gocad/geom_info.hpp"
#include "kel_parsers/lib/byte_source.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"
#include "kel_parsers/lib/z_axis_type.hpp"

namespace kel_parsers::gocad {

// What the feature class requires of the z axis, as the header rules take it.
ZAxisChoice z_axis_choice(ZAxisType type);

// How many bytes the inclusive range [start, end] holds; none when end lies before start.
std::uint64_t byte_range_allowance(std::uint64_t start, std::uint64_t end);

// Imports the object that starts at the source's position: its type line decides the builder.
// Meshes (TSurf, TSolid, PLine, VSet) become one part per TFACE, TVOLUME, ILINE or SUBVSET
// section; a mesh without elements is EmptyCollection. Side files of grids are looked up in
// `folder` only.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_object(
    ByteSource& source, const std::filesystem::path& folder, const std::string& file_name,
    const ReaderImportOptions& options, const CollectionOpener& open);

// The import body: the file, or the byte range the options give, read through import_object.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_gocad(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

inline constexpr ReaderEntry<import_gocad> parse_file{};

// The navigation-line form: the whole file read with the default options and kept in memory.
[[nodiscard]] std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport>
parse_navigation_line(std::filesystem::path folder, std::string file_name);

}  // namespace kel_parsers::gocad
