// The header of a shapefile's attribute table (.dbf), as GDAL reads it.
//
// GDAL reads a shapefile without its table, and so without a single attribute, when it cannot
// read the table's header: a header that claims more bytes than the file holds, one without room
// for its field descriptors' end, records without length, or fields wider than a record. It says
// nothing of it, and the features are then named and imported without their values. And it
// trusts the header where the header contradicts itself: it counts the fields from the header
// length and reads the records from there, so a header length that does not end where the field
// descriptors' terminator does shifts every value it reads (an `ID` of 1 read as 0, a field
// dropped), and a record length other than the fields' widths reads each record from the wrong
// place. A table shorter than its records is read up to the first record that is missing, which
// a header inspection reaches and an import of the first feature does not.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/confined_file_system.hpp"

namespace kel_parsers::gdal_based {

// The record count in the header of the attribute table GDAL reads for a shapefile.
struct TableRecords {
  std::string file;
  // As the header stores it.
  std::uint32_t count = 0;
  std::uint32_t header_length = 0;
  std::uint32_t record_length = 0;
  // The table file's length when its header was read.
  std::uint64_t file_length = 0;
};

// The number of records GDAL takes from the table: it ignores the count's highest bit.
[[nodiscard]] std::uint32_t records_gdal_reads(const TableRecords& records);

// The header of the table `dbf` of the shapefile `shapefile` (the main file's name), checked
// as a whole before GDAL reads it: fails with the IncompleteFile error naming the shapefile and
// saying what contradicts what where GDAL would read the shapefile without the table or read its
// values from the wrong place. The fields are those before the terminator; the header length
// must end right after it, or after zero bytes that follow it, or, in a Visual FoxPro table,
// after the 263 bytes of its backlink. The record length must be the fields' widths and the
// deletion mark. A dBASE 7 table, whose descriptors GDAL reads as those of older levels, is
// refused as such.
[[nodiscard]] std::expected<TableRecords, kel_geometry::ErrorReport> read_table_header(
    const ServedFile& dbf, std::string_view shapefile);

// Fails with the same error when the table file, as long as it was when its header was read,
// is shorter than its header and the records GDAL reads (records_gdal_reads) take. A longer
// file is sound: writers end it with an end-of-file mark, some with more.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_table_length(
    const TableRecords& records, std::string_view shapefile);

}  // namespace kel_parsers::gdal_based
