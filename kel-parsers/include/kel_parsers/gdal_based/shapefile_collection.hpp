// The shapefile collection reader: every feature of the wanted kind as a part of its own, all
// under one collection named after the file.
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
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::gdal_based::shapefile_collection {

// Both read the layer that holds features (layer_with_features), and refuse a file in which
// several do. A feature whose geometry is a geometry collection, which has no kind of its own,
// is refused where it is met, rather than skipped with its members: "feature 0 of x.geojson is a
// geometry collection, which the shapefile collection format does not read: choose the shapefile
// format to import it".
//
// At most one header, describing the layer: the file stem, the wanted kind and the spatial
// reference (the layer's, else the dataset's) when an EPSG code can be identified for it. Empty
// when the layer holds no feature of the kind.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> parse_header(
    const std::filesystem::path& folder, const std::string& file_name,
    const GdalHeaderOptions& options);

// One point set or multi-line per feature of the options' geometry kind, in reading order, with
// the feature's fields and SubfeatureKind "shp-subfeature" as attributes.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_shapefile_collection(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

inline constexpr ReaderEntry<import_shapefile_collection> parse_file{};

}  // namespace kel_parsers::gdal_based::shapefile_collection
