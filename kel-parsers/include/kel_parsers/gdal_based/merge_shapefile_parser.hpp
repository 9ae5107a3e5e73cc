// The merged shapefile reader: the single points of one shapefile as one point cloud whose
// attribute fields become per-point properties.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/properties.hpp"
#include "kel_parsers/gdal_based/layer_reading.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/file_header.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::gdal_based::merge_shapefile_parser {

// The property type of a first record's attribute value: Integer, Float, String and Bool have one;
// an unset value or a colour fails with "Unsupported property type".
[[nodiscard]] std::expected<kel_geometry::PropertyType, kel_geometry::ErrorReport> property_type_of(
    const kel_geometry::AttributeValue& value);

// Both read the layer that holds features (layer_with_features), and refuse a file in which
// several do.
//
// One header named after the file with one property per field of the first record, for the kind
// PointSet only.
[[nodiscard]] std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport>
parse_merged_shapefile_header(const std::filesystem::path& folder, const std::string& file_name,
                              const GdalHeaderOptions& options);

// One point-set part named `feature_name` (the model name): one point per record, in reading
// order, and per record one value of each property. Every record must be a single point, so each
// value lands on its own point ("Expected single point geometries").
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_merged_shapefile(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

inline constexpr ReaderEntry<import_merged_shapefile> parse_file{};

}  // namespace kel_parsers::gdal_based::merge_shapefile_parser
