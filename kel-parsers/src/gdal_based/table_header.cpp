// A shapefile's attribute table header against the file that holds it.
#include "kel_parsers/gdal_based/table_header.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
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
constexpr std::size_t kVersionAt = 0;
constexpr std::size_t kRecordCountAt = 4;
constexpr std::size_t kHeaderLengthAt = 8;
constexpr std::size_t kRecordLengthAt = 10;
constexpr std::uint32_t kRecordCountMask = 0x7fff'ffff;
constexpr std::size_t kDescriptorSize = 32;
constexpr std::size_t kFieldWidthAt = 16;
constexpr unsigned char kTerminator = 0x0d;
// The header length is a 16-bit number: the terminator of any header lies before this.
constexpr std::uint64_t kLongestHeader = 0xffff;
// Each record starts with its deletion mark.
constexpr std::uint64_t kDeletionMarkSize = 1;
// The version's lowest three bits give the dBASE level. Level 7 tables have a longer fixed part
// and 48-byte descriptors, which GDAL reads as the 32-byte ones of the older levels.
constexpr unsigned char kLevelBits = 0x07;
constexpr unsigned char kLevel7 = 0x04;
// Visual FoxPro keeps a 263-byte backlink to its database container between the terminator and
// the records.
constexpr std::array<unsigned char, 3> kVisualFoxProVersions = {0x30, 0x31, 0x32};
constexpr std::uint32_t kVisualFoxProBacklinkSize = 263;

// Where the descriptors end: the offset of the first descriptor slot that holds the terminator.
std::optional<std::size_t> terminator_at(std::span<const unsigned char> header) {
  for (std::size_t at = kFixedPartSize; at < header.size(); at += kDescriptorSize) {
    if (header[at] == kTerminator) return at;
  }
  return std::nullopt;
}

// The bytes a record needs for the fields of the descriptors before `terminator`, as GDAL lays
// them out.
std::uint64_t record_bytes_needed(std::span<const unsigned char> header, std::size_t terminator) {
  std::uint64_t needed = kDeletionMarkSize;
  for (std::size_t at = kFixedPartSize; at < terminator; at += kDescriptorSize) {
    needed += header[at + kFieldWidthAt];
  }
  return needed;
}

// GDAL reads the records from where the header length says, whatever lies between the terminator
// and there: sound writers leave nothing, zero bytes (some a single one) or, in Visual FoxPro, the
// backlink. A header length that reaches into the records leaves their first deletion mark,
// never a zero, in that gap.
bool gap_is_sound(std::span<const unsigned char> header, std::uint64_t descriptors_end,
                  std::uint32_t header_length) {
  if (std::ranges::find(kVisualFoxProVersions, header[kVersionAt]) != kVisualFoxProVersions.end() &&
      header_length == descriptors_end + kVisualFoxProBacklinkSize) {
    return true;
  }
  return std::all_of(header.begin() + static_cast<std::ptrdiff_t>(descriptors_end),
                     header.begin() + header_length, [](unsigned char b) { return b == 0; });
}

}  // namespace

std::uint32_t records_gdal_reads(const TableRecords& records) {
  return records.count & kRecordCountMask;
}

std::expected<TableRecords, kel_geometry::ErrorReport> read_table_header(
    const ServedFile& dbf, std::string_view shapefile) {
  const std::string table = utf8_lossy(dbf.name);
  const auto damaged = [&](std::string detail) {
    return std::unexpected(incomplete_file_error(utf8_lossy(shapefile), std::move(detail)));
  };
  const std::optional<std::uint64_t> known_length = served_length(dbf);
  if (!known_length) return damaged(fmt::format("its attribute table {} cannot be read", table));
  const std::uint64_t length = *known_length;
  if (length < kFixedPartSize) {
    return damaged(fmt::format("its attribute table {} holds {} bytes, fewer than its header's {}",
                               table, length, kFixedPartSize));
  }
  // The whole header, and past its claimed end as far as a header can reach, to find where its
  // terminator puts the end.
  std::vector<unsigned char> header(std::min(length, kLongestHeader));
  if (!read_served_at(dbf, header, 0)) {
    return damaged(fmt::format("its attribute table {} cannot be read", table));
  }
  if ((header[kVersionAt] & kLevelBits) == kLevel7) {
    return damaged(fmt::format(
        "its attribute table {} is a dBASE 7 table, whose field descriptors GDAL cannot read",
        table));
  }
  const std::uint32_t header_length = little_endian_number(header, kHeaderLengthAt, 2);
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
  const std::uint32_t record_length = little_endian_number(header, kRecordLengthAt, 2);
  if (record_length == 0) {
    return damaged(
        fmt::format("the header of its attribute table {} gives its records no length", table));
  }
  // The fields are those the terminator ends; GDAL counts them from the header length instead,
  // so the two must agree.
  const std::optional<std::size_t> terminator = terminator_at(header);
  if (!terminator) {
    return damaged(fmt::format(
        "the field descriptors of its attribute table {} have no terminator (0x0D)", table));
  }
  const std::uint64_t descriptors_end = *terminator + 1;
  if (header_length < descriptors_end ||
      (header_length > descriptors_end && !gap_is_sound(header, descriptors_end, header_length))) {
    return damaged(fmt::format(
        "the header of its attribute table {} claims {} bytes, but the terminator after its {} "
        "field descriptors ends it after {}",
        table, header_length, (*terminator - kFixedPartSize) / kDescriptorSize, descriptors_end));
  }
  if (const std::uint64_t needed = record_bytes_needed(header, *terminator);
      needed != record_length) {
    return damaged(fmt::format(
        "the fields of its attribute table {} need {} bytes a record, {} than its header's {}",
        table, needed, needed > record_length ? "more" : "fewer", record_length));
  }
  return TableRecords{.file = table,
                      .count = little_endian_number(header, kRecordCountAt, 4),
                      .header_length = header_length,
                      .record_length = record_length,
                      .file_length = length};
}

std::expected<void, kel_geometry::ErrorReport> check_table_length(const TableRecords& records,
                                                                  std::string_view shapefile) {
  const std::uint32_t count = records_gdal_reads(records);
  const std::uint64_t needed = records.header_length + std::uint64_t{count} * records.record_length;
  if (records.file_length >= needed) return {};
  return std::unexpected(incomplete_file_error(
      utf8_lossy(shapefile),
      fmt::format("its attribute table {} holds {} bytes, fewer than its header and its {} records "
                  "of {} bytes take ({})",
                  records.file, records.file_length, count, records.record_length, needed)));
}

}  // namespace kel_parsers::gdal_based
