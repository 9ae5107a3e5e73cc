// The RESQML reader: header inspection lists a package's IJK grids; the import streams the one
// grid the options name as an SGrid.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::resqml {

struct Hdf5ReadLimits;

// One SGrid header per IJK grid of the package, in no defined order: the grid's title, its UUID
// and, when its local CRS is one of the package's, that CRS's EPSG code. Reads XML only; the
// expected kind is not consulted.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    std::filesystem::path folder, const std::string& file_name, GeometryKind expected_kind);

// Opens the HDF5 file named after the package's stem, reads the package and converts the IJK
// grid whose UUID is the options' sub-feature id.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_resqml(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

// The same import, reading the HDF5 file within `limits` rather than the default ones.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_resqml_with_read_limits(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open,
    const Hdf5ReadLimits& limits);

inline constexpr ReaderEntry<import_resqml> parse_file{};

}  // namespace kel_parsers::resqml
