// A shapefile's attribute table header against the file that holds it.
#include "kel_parsers/gdal_based/table_header.hpp"

#include <fmt/format.h>

#include <array>
#include <span>
#include <vector>

#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/gdal_based/served_bytes.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gdal_based {
namespace {

// The dBASE header's fields, as the format defines them: a fixed part, then one descriptor per
// field, ended by a terminator byte.
constexpr std::size_t kFixedPartSize = 32;
constexpr std::size_t kRecordCountAt = 4;
constexpr std::size_t kHeaderLengthAt = 8;
constexpr std::size_t kRecordLengthAt = 10;
constexpr std::uint32_t kRecordCountMask = 0x7fff'ffff;
constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kFieldWidthAt = 16;
constexpr unsigned char kTerminator = 0x0d;
// Each record starts with its deletion mark.
constexpr std::uint64_t kDeletionMarkSize = 1;

// The bytes a record needs for its fields as GDAL lays them out: as many descriptors as the
// header's length has room for, up to the first that starts with the terminator.
std::uint64_t record_bytes_needed(std::span<const unsigned char> descriptors) {
  std::uint64_t needed = kDeletionMarkSize;
  for (std::size_t at = 0; at + kDescriptorSize <= descriptors.size(); at += kDescriptorSize) {
    if (descriptors[at] == kTerminator) break;
    needed += descriptors[at + kFieldWidthAt];
  }
  return needed;
}

}  // namespace

std::uint32_t records_gdal_reads(const TableRecords& records) {
  return records.count & kRecordCountMask;
}

std::expected<TableRecords, kel_geometry::ErrorReport> read_table_header(
    const confinement::ServedFile& dbf, std::string_view shapefile) {
  const std::string table = utf8_lossy(dbf.name);
  const auto damaged = [&](std::string detail) {
    return std::unexpected(incomplete_file_error(utf8_lossy(shapefile), std::move(detail)));
  };
  const std::optional<std::uint64_t> known_length = served_length(dbf);
  if (!known_length) return damaged(fmt::format("its attribute table {} cannot be read", table));
  const std::uint64_t length = *known_length;
  std::array<unsigned char, kFixedPartSize> fixed{};
  if (length < fixed.size() || !read_served_at(dbf, fixed, 0)) {
    return damaged(fmt::format("its attribute table {} holds {} bytes, fewer than its header's {}",
                               table, length, fixed.size()));
  }
  const std::uint32_t header_length = little_endian_number(fixed, kHeaderLengthAt, 2);
  if (header_length <= kFixedPartSize) {
    return damaged(fmt::format(
        "the header of its attribute table {} claims {} bytes, which leaves no room for the end of "
        "its field descriptors",
        table, header_length));
  }
  if (header_length > length) {
    return damaged(
        fmt::format("the header of its attribute table {} claims {} bytes, more than the file's {}",
                    table, header_length, length));
  }
  const std::uint32_t record_length = little_endian_number(fixed, kRecordLengthAt, 2);
  if (record_length == 0) {
    return damaged(
        fmt::format("the header of its attribute table {} gives its records no length", table));
  }
  std::vector<unsigned char> descriptors(header_length - kFixedPartSize);
  if (!read_served_at(dbf, descriptors, kFixedPartSize)) {
    return damaged(fmt::format("its attribute table {} cannot be read", table));
  }
  if (const std::uint64_t needed = record_bytes_needed(descriptors); needed > record_length) {
    return damaged(fmt::format(
        "the fields of its attribute table {} need {} bytes a record, more than its header's {}",
        table, needed, record_length));
  }
  return TableRecords{table, little_endian_number(fixed, kRecordCountAt, 4)};
}

}  // namespace kel_parsers::gdal_based
