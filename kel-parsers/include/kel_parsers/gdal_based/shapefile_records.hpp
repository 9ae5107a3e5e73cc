// Whether a shapefile's index, shapes and attribute table count the same records.
//
// GDAL takes the number of shapes from the .shx index and the number of records from the .dbf
// header, and ends a layer's reading at whichever it runs out of first, without a word: a .dbf
// whose header counts 2 records beside 5 shapes lists 2 features, and the records of a .dbf that
// counts more than the shapes are never read. And GDAL reads the whole index into memory when it
// opens the shapefile: an index whose header claims 200 million records over a sparse file takes
// minutes and gigabytes before anything else is looked at.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/dataset_files.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/table_header.hpp"

namespace kel_parsers::gdal_based {

// Before GDAL reads the shapefile `files` (opened by open_dataset_files): fails with the
// IncompleteFile error naming the shapefile when its index counts other shapes, as GDAL counts
// them, than its attribute table counts records, or a million shapes or more, which GDAL reads
// into memory first, and more than its .shp can hold. Each file
// is the one GDAL reads: the stem with the extension in lower case, else in upper case. A table
// whose header GDAL would not read, or would read values through from the wrong place, is
// refused (read_table_header), and so is one shorter than its records (check_table_length): every
// reader opens a shapefile through this, so each refuses such a table alike, whether it reads
// one feature or all. Gives the table's count for
// check_shapefile_records; none without a table. Index headers that are not a shapefile's are
// left to GDAL.
[[nodiscard]] std::expected<std::optional<TableRecords>, kel_geometry::ErrorReport>
check_shapefile_index(const DatasetFiles& files);

// After GDAL opened it: fails with the same error when `layer`, the shapefile's layer as GDAL
// opened it, counts other shapes than the table's `records`. A shapefile without a table has no
// records to disagree.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_shapefile_records(
    const std::string& shapefile, const std::optional<TableRecords>& records, OGRLayerH layer);

}  // namespace kel_parsers::gdal_based
