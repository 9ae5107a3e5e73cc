// ZIP archives written byte by byte: local headers, data, central directory, end record.
#include "raw_zip.hpp"

#include <zlib.h>
#include <zstd.h>

namespace kel_parsers::resqml::test {
namespace {

void put16(std::string& out, std::uint32_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8 & 0xFF));
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// The fields that the local header and the central directory header share, from "version
// needed to extract" to the extra field's length.
void common_fields(std::string& out, const RawZipEntry& entry) {
  put16(out, 20);      // version needed to extract: 2.0
  put16(out, 0x0800);  // flags: the name is UTF-8
  put16(out, entry.method);
  put16(out, 0);       // modification time 00:00
  put16(out, 0x0021);  // modification date 1980-01-01
  put32(out, entry.crc);
  put32(out, static_cast<std::uint32_t>(entry.data.size()));
  put32(out, entry.size);
  put16(out, static_cast<std::uint32_t>(entry.name.size()));
  put16(out, 0);  // extra field length
}

// The entry as stored with `method` and its compressed `data`, its CRC-32 and length those of its
// bytes.
RawZipEntry raw_entry(const ZipEntry& entry, std::uint16_t method, std::string data) {
  const auto crc =
      crc32_z(0, reinterpret_cast<const Bytef*>(entry.bytes.data()), entry.bytes.size());
  return {entry.name, method, std::move(data), static_cast<std::uint32_t>(crc),
          static_cast<std::uint32_t>(entry.bytes.size())};
}

}  // namespace

RawZipEntry zstd_entry(const ZipEntry& entry) {
  std::string data(ZSTD_compressBound(entry.bytes.size()), '\0');
  const std::size_t size =
      ZSTD_compress(data.data(), data.size(), entry.bytes.data(), entry.bytes.size(), 3);
  data.resize(ZSTD_isError(size) ? 0 : size);
  return raw_entry(entry, kZipZstd, std::move(data));
}

RawZipEntry deflate_entry(const ZipEntry& entry) {
  z_stream stream{};
  std::string data;
  if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK) {
    data.resize(deflateBound(&stream, entry.bytes.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.bytes.data()));
    stream.avail_in = static_cast<uInt>(entry.bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(data.data());
    stream.avail_out = static_cast<uInt>(data.size());
    data.resize(deflate(&stream, Z_FINISH) == Z_STREAM_END ? stream.total_out : 0);
    deflateEnd(&stream);
  }
  return raw_entry(entry, kZipDeflate, std::move(data));
}

std::string raw_zip_archive(const std::vector<RawZipEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const auto& entry : entries) {
    const auto offset = static_cast<std::uint32_t>(archive.size());
    put32(archive, 0x04034b50);  // local file header
    common_fields(archive, entry);
    archive += entry.name;
    archive += entry.data;

    put32(directory, 0x02014b50);  // central directory file header
    put16(directory, 20);          // version made by
    common_fields(directory, entry);
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk number
    put16(directory, 0);  // internal attributes
    put32(directory, 0);  // external attributes
    put32(directory, offset);
    directory += entry.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);  // end of central directory record
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);  // comment length
  return archive;
}

}  // namespace kel_parsers::resqml::test
