// The shapefile reader: the features of a shapefile as headers, and one feature as one part.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/layer_reading.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/open_folder.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::gdal_based::shapefile {

// Both read the layer that holds features (layer_with_features): the file's only layer, or in a
// file of several the one that holds features; a file in which several do is refused.
//
// One header per feature of that layer whose kind is `options.kind` (PointSet or MultiLine;
// other kinds list nothing without opening the file).
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    const std::filesystem::path& folder, const std::string& file_name,
    const GdalHeaderOptions& options);

// The same for a file found in an open folder (open_vector_dataset): the folder's descriptor,
// and its listing where it has one, serve every file of the shapefile.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header_in(
    const OpenFolder& folder, const std::string& file_name, const GdalHeaderOptions& options);

// Imports the feature named `feature_name` (names as the header gives them), or without a name the
// first feature of the layer, as a collection of one filled part. Fails with "Desired feature not
// found in Shapefile (<file>)", "Empty shapefile layer." or "GDAL file contains no compatible
// points. Cannot upload.".
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_shapefile(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

inline constexpr ReaderEntry<import_shapefile> parse_file{};

}  // namespace kel_parsers::gdal_based::shapefile
