// ZIP archives written byte by byte from the format's definition, for tests and benchmarks that
// need entries libzip does not write (Zstandard) or headers that lie about their data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel_parsers::resqml::test {

struct ZipEntry {
  std::string name;
  std::string bytes;
};

// An entry as it is stored: already compressed data with the method, CRC-32 and length that the
// headers declare, whether or not they fit the data.
inline constexpr std::uint16_t kZipDeflate = 8;
inline constexpr std::uint16_t kZipZstd = 93;
struct RawZipEntry {
  std::string name;
  std::uint16_t method = 0;
  std::string data;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;
};
// The entry compressed with Zstandard (libzstd), its CRC-32 and length those of its bytes; its
// data is empty should the compressor fail.
RawZipEntry zstd_entry(const ZipEntry& entry);
// The entry compressed with Deflate (zlib, bare as ZIP keeps it), its CRC-32 and length those of
// its bytes; its data is empty should the compressor fail.
RawZipEntry deflate_entry(const ZipEntry& entry);

// The archive's bytes: local headers, data, central directory, end record.
std::string raw_zip_archive(const std::vector<RawZipEntry>& entries);

}  // namespace kel_parsers::resqml::test
