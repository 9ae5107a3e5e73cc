// A shapefile's record count in its .dbf header against its shapes.
#include "kel_parsers/gdal_based/shapefile_records.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kel_parsers/gdal_based/dataset_files.hpp"
#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/lib/side_file_path.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {
namespace {

// The dBASE header's fields, as the format defines them. GDAL's reader needs the whole fixed
// header and ignores the count's highest bit.
constexpr std::size_t kDbfHeaderSize = 32;
constexpr std::size_t kRecordCountAt = 4;
constexpr std::size_t kRecordCountWidth = 4;
constexpr std::uint32_t kRecordCountMask = 0x7fff'ffff;

struct DbfRecords {
  std::string file;
  std::uint32_t count = 0;
};

std::optional<DbfRecords> dbf_records(const std::filesystem::path& path) {
  // GDAL tries the spellings in this order and reads the first it can open.
  for (const std::string& name : shapefile_part_names(path.filename(), "dbf")) {
    auto file = open_file_in_folder(path.parent_path(), name);
    if (!file) continue;
    std::array<unsigned char, kDbfHeaderSize> header{};
    if (::pread(file->descriptor(), header.data(), header.size(), 0) !=
        static_cast<ssize_t>(header.size())) {
      return std::nullopt;
    }
    std::uint32_t count = 0;
    // Little-endian.
    for (std::size_t i = kRecordCountWidth; i-- > 0;) {
      count = (count << 8) | header[kRecordCountAt + i];
    }
    return DbfRecords{utf8_lossy(name), count & kRecordCountMask};
  }
  return std::nullopt;
}

}  // namespace

std::expected<void, kel_geometry::ErrorReport> check_shapefile_records(
    const std::filesystem::path& path, OGRLayerH layer) {
  const std::optional<DbfRecords> records = dbf_records(path);
  if (!records) return {};
  // Without a filter the shapefile driver answers from the index, without reading a record.
  const GIntBig shapes = OGR_L_GetFeatureCount(layer, TRUE);
  if (shapes < 0 || shapes == static_cast<GIntBig>(records->count)) return {};
  return std::unexpected(incomplete_file_error(
      utf8_lossy(path.filename().string()),
      fmt::format("the record count of its attribute table {} ({}) differs from its number of "
                  "shapes ({})",
                  records->file, records->count, shapes)));
}

}  // namespace kel_parsers::gdal_based
