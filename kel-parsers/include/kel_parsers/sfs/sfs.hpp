// The SFS reader's entries: the import, the navigation-line form and the header inspection, each
// for SFS and for SFSPLUS (which adds triangle and tetrahedron nets).
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/lib/byte_source.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"
#include "kel_parsers/sfs/geometry_run.hpp"

namespace kel_parsers::sfs {

// Reads the geometry file and, when there is one, its property side file (property_file_name):
// the side file's header first, then the collection, named by the file name and carrying one
// property per side file property (typed by the options' declared properties where they name
// it), then the geometry, one part per outermost geometry, then the value list into the last
// part. Only the declared properties of the options are read.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_sfs(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open,
    SfsParseMode mode);

// import_sfs over sources instead of files: the geometry file and, when there is one, the side
// file; `file_name` names the collection.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_sfs(
    ByteSource& geometry_file, ByteSource* side_file, const std::string& file_name,
    const std::vector<DeclaredProperty>& declared, const CollectionOpener& open, SfsParseMode mode);

template <SfsParseMode mode>
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_body(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open) {
  return import_sfs(folder, file_name, options, open, mode);
}

inline constexpr ReaderEntry<import_body<SfsParseMode::Sfs>> parse_file{};
inline constexpr ReaderEntry<import_body<SfsParseMode::SfsPlus>> parse_sfsplus_file{};

// The navigation-line forms: the same reading, kept in memory.
[[nodiscard]] std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport>
parse_navigation_line(std::filesystem::path folder, std::string file_name);
[[nodiscard]] std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport>
parse_sfsplus_navigation_line(std::filesystem::path folder, std::string file_name);

// The header inspections (header.hpp); SFS lists no properties.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    std::filesystem::path folder, const std::string& file_name, GeometryKind expected_kind);
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport>
parse_sfsplus_header(std::filesystem::path folder, const std::string& file_name,
                     GeometryKind expected_kind);

}  // namespace kel_parsers::sfs
