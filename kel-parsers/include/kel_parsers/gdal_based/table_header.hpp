// The header of a shapefile's attribute table (.dbf), as GDAL reads it.
//
// GDAL reads a shapefile without its table, and so without a single attribute, when it cannot
// read the table's header: a header that claims more bytes than the file holds, one without room
// for its field descriptors' end, records without length, or fields wider than a record. It says
// nothing of it, and the features are then named and imported without their values.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/confinement/confined_file_system.hpp"

namespace kel_parsers::gdal_based {

// The record count in the header of the attribute table GDAL reads for a shapefile.
struct TableRecords {
  std::string file;
  // As the header stores it.
  std::uint32_t count = 0;
};

// The number of records GDAL takes from the table: it ignores the count's highest bit.
[[nodiscard]] std::uint32_t records_gdal_reads(const TableRecords& records);

// The header of the table `dbf` of the shapefile `shapefile` (the main file's name), checked
// before GDAL reads it: fails with the IncompleteFile error naming the shapefile where GDAL would
// read the shapefile without the table, saying which part of the header the file contradicts.
[[nodiscard]] std::expected<TableRecords, kel_geometry::ErrorReport> read_table_header(
    const confinement::ServedFile& dbf, std::string_view shapefile);

}  // namespace kel_parsers::gdal_based
