// The GeoPackage reader: the features of every layer as headers, and one feature as one part.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/layer_reading.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::gdal_based::geopackage {

// One header per feature of the kind `options.kind` (PointSet or MultiLine; other kinds list
// nothing without opening the file), layer after layer.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport>
parse_geopackage_header(const std::filesystem::path& folder, const std::string& file_name,
                        const GdalHeaderOptions& options);

// Imports the feature named `feature_name` from the first layer that has one (names as the header
// gives them), or without a name the first feature of the first layer, whatever its id, as a
// collection of one filled part. Fails with "Desired GDAL feature not found in file (<file>).",
// "Empty GDAL dataset.", "Empty geopackage layer." or "GDAL file contains no compatible points.
// Cannot upload.".
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_geopackage(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

// What parse_geopackage_header and import_geopackage read of the dataset once they opened it
// (open_vector_dataset), the file `file_name`.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> list_headers_of(
    const Dataset& dataset, const std::string& file_name, const GdalHeaderOptions& options);
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_from(
    const Dataset& dataset, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

inline constexpr ReaderEntry<import_geopackage> parse_file{};

}  // namespace kel_parsers::gdal_based::geopackage
