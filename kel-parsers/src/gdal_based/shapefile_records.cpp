// A shapefile's record counts: its index and .dbf headers against each other and its shapes.
#include "kel_parsers/gdal_based/shapefile_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <span>

#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gdal_based/served_bytes.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {
namespace {

// The header of the .shp and .shx files: a file code, then the file's length in 16-bit words,
// big-endian, whose highest bit GDAL ignores.
constexpr std::size_t kMainHeaderSize = 100;
constexpr std::array<unsigned char, 3> kFileCode = {0x00, 0x00, 0x27};
constexpr std::size_t kFileCodeLastAt = 3;
constexpr std::array<unsigned char, 2> kFileCodeLast = {0x0a, 0x0d};
constexpr std::size_t kFileLengthAt = 24;
constexpr std::uint32_t kFileLengthMask = 0x7fff'ffff;
constexpr std::uint64_t kHeaderWords = kMainHeaderSize / 2;
constexpr std::uint64_t kIndexRecordSize = 8;
// A record of the .shp: its own 8-byte header, then at least its 4-byte shape type.
constexpr std::uint64_t kSmallestShapeRecord = 12;
// GDAL trusts a count this large only as far as the index's length backs it; and an index this
// large costs GDAL tens of megabytes before it reads any shape, so it must fit the .shp first.
// Smaller ones are left to GDAL, whose reading of the shapes says which one is missing.
constexpr std::uint64_t kCountCheckedAgainstLength = 1024 * 1024;

const ServedFile* served_part(const DatasetFiles& files, std::string_view extension) {
  for (const std::string& name : stem_part_names(files.main, extension)) {
    if (const ServedFile* file = files.files.find(name)) return file;
  }
  return nullptr;
}

bool read_header(const ServedFile& file, std::span<unsigned char> header) {
  return read_served_at(file, header, 0);
}

// The number of shapes GDAL takes from the index, computed as GDAL computes it; none where GDAL
// refuses the index itself.
std::optional<std::uint64_t> indexed_shapes(const ServedFile& shx) {
  std::array<unsigned char, kMainHeaderSize> header{};
  if (!read_header(shx, header) ||
      !std::equal(kFileCode.begin(), kFileCode.end(), header.begin()) ||
      std::ranges::find(kFileCodeLast, header[kFileCodeLastAt]) == kFileCodeLast.end()) {
    return std::nullopt;
  }
  const std::uint32_t words = big_endian_number(header, kFileLengthAt, 4) & kFileLengthMask;
  if (words < kHeaderWords) return std::nullopt;
  std::uint64_t shapes = (words - kHeaderWords) / (kIndexRecordSize / 2);
  if (shapes >= kCountCheckedAgainstLength) {
    const std::optional<std::uint64_t> length = served_length(shx);
    if (length && *length > kMainHeaderSize &&
        *length < shapes * kIndexRecordSize + kMainHeaderSize) {
      shapes = (*length - kMainHeaderSize) / kIndexRecordSize;
    }
  }
  return shapes;
}

kel_geometry::ErrorReport counts_differ(const std::string& shapefile, const TableRecords& records,
                                        std::uint64_t shapes) {
  return incomplete_file_error(
      utf8_lossy(shapefile),
      fmt::format("the record count of its attribute table {} ({}) differs from its number of "
                  "shapes ({})",
                  records.file, records.count, shapes));
}

}  // namespace

std::expected<std::optional<TableRecords>, kel_geometry::ErrorReport> check_shapefile_index(
    const DatasetFiles& files) {
  // GDAL tries the spellings in this order and reads the first it can open.
  std::optional<TableRecords> records;
  if (const ServedFile* dbf = served_part(files, "dbf")) {
    auto read = read_table_header(*dbf, files.main);
    if (!read) return std::unexpected(std::move(read.error()));
    records = std::move(*read);
  }
  const ServedFile* shx = served_part(files, "shx");
  const std::optional<std::uint64_t> shapes = shx ? indexed_shapes(*shx) : std::nullopt;
  if (shapes && records && records_gdal_reads(*records) != *shapes) {
    return std::unexpected(counts_differ(files.main, *records, *shapes));
  }
  // After the counts: a count that differs from the shapes' says more than the length it implies.
  if (records) {
    if (auto whole = check_table_length(*records, files.main); !whole) {
      return std::unexpected(std::move(whole.error()));
    }
  }
  if (!shapes) return records;
  const ServedFile* shp = served_part(files, "shp");
  const std::optional<std::uint64_t> length = shp ? served_length(*shp) : std::nullopt;
  if (*shapes >= kCountCheckedAgainstLength && length && *length >= kMainHeaderSize &&
      *shapes > (*length - kMainHeaderSize) / kSmallestShapeRecord) {
    return std::unexpected(
        incomplete_file_error(utf8_lossy(files.main),
                              fmt::format("its index {} counts {} shapes, more than {} can hold",
                                          utf8_lossy(shx->name), *shapes, utf8_lossy(shp->name))));
  }
  return records;
}

std::expected<void, kel_geometry::ErrorReport> check_shapefile_records(
    const std::string& shapefile, const std::optional<TableRecords>& records, OGRLayerH layer) {
  if (!records) return {};
  // Without a filter the shapefile driver answers from the index, without reading a record.
  const GIntBig shapes = OGR_L_GetFeatureCount(layer, TRUE);
  if (shapes < 0 || shapes == static_cast<GIntBig>(records_gdal_reads(*records))) return {};
  return std::unexpected(counts_differ(shapefile, *records, static_cast<std::uint64_t>(shapes)));
}

}  // namespace kel_parsers::gdal_based
