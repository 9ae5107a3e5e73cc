// Whether a shapefile's attribute table holds one record for each of its shapes.
//
// GDAL takes the number of shapes from the .shx index and the number of records from the .dbf
// header, and ends a layer's reading at whichever it runs out of first, without a word: a .dbf
// whose header counts 2 records beside 5 shapes lists 2 features, and the records of a .dbf that
// counts more than the shapes are never read.
#pragma once

#include <expected>
#include <filesystem>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/handles.hpp"

namespace kel_parsers::gdal_based {

// Fails with the IncompleteFile error naming the shapefile at `path` when the .dbf beside it (the
// one GDAL reads: the stem with ".dbf", else with ".DBF") counts other records than `layer`,
// the shapefile's layer as GDAL opened it, counts shapes. A shapefile without a readable .dbf
// has no records to disagree.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_shapefile_records(
    const std::filesystem::path& path, OGRLayerH layer);

}  // namespace kel_parsers::gdal_based
