// A shapefile's record counts: its index and .dbf headers against each other and its shapes.
#include "kel_parsers/gdal_based/shapefile_records.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <span>

#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {
namespace {

// The dBASE header's fields, as the format defines them. GDAL's reader needs the whole fixed
// header and ignores the count's highest bit.
constexpr std::size_t kDbfHeaderSize = 32;
constexpr std::size_t kRecordCountAt = 4;
constexpr std::size_t kRecordCountWidth = 4;
constexpr std::uint32_t kRecordCountMask = 0x7fff'ffff;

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

std::optional<std::uint64_t> length_of(const ServedFile& file) {
  struct stat info {};
  if (::fstat(file.descriptor.get(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool read_header(const ServedFile& file, std::span<unsigned char> header) {
  return ::pread(file.descriptor.get(), header.data(), header.size(), 0) ==
         static_cast<ssize_t>(header.size());
}

std::optional<TableRecords> table_records(const ServedFile& dbf) {
  std::array<unsigned char, kDbfHeaderSize> header{};
  if (!read_header(dbf, header)) return std::nullopt;
  std::uint32_t count = 0;
  // Little-endian.
  for (std::size_t i = kRecordCountWidth; i-- > 0;) {
    count = (count << 8) | header[kRecordCountAt + i];
  }
  return TableRecords{utf8_lossy(dbf.name), count & kRecordCountMask};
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
  std::uint32_t words = 0;
  for (std::size_t i = 0; i < 4; ++i) words = (words << 8) | header[kFileLengthAt + i];
  words &= kFileLengthMask;
  if (words < kHeaderWords) return std::nullopt;
  std::uint64_t shapes = (words - kHeaderWords) / (kIndexRecordSize / 2);
  if (shapes >= kCountCheckedAgainstLength) {
    const std::optional<std::uint64_t> length = length_of(shx);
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
  const ServedFile* dbf = served_part(files, "dbf");
  const std::optional<TableRecords> records = dbf ? table_records(*dbf) : std::nullopt;
  const ServedFile* shx = served_part(files, "shx");
  const std::optional<std::uint64_t> shapes = shx ? indexed_shapes(*shx) : std::nullopt;
  if (!shapes) return records;
  if (records && records->count != *shapes) {
    return std::unexpected(counts_differ(files.main, *records, *shapes));
  }
  const ServedFile* shp = served_part(files, "shp");
  const std::optional<std::uint64_t> length = shp ? length_of(*shp) : std::nullopt;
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
  if (shapes < 0 || shapes == static_cast<GIntBig>(records->count)) return {};
  return std::unexpected(counts_differ(shapefile, *records, static_cast<std::uint64_t>(shapes)));
}

}  // namespace kel_parsers::gdal_based
