// Positional reads of a served file's descriptor, which leave its offset to GDAL.
#include "kel_parsers/gdal_based/served_bytes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace kel_parsers::gdal_based {

// Supplies what the header checks read from: a length by fstat, a buffer that is filled whole or
// reported as failed, and integers put together from such bytes. The number functions check no
// bounds, so at + width must lie within the span, and a width above 4 shifts the leading bytes out
// of the 32-bit result.
std::optional<std::uint64_t> served_length(const confinement::ServedFile& file) {
  struct stat info {};
  if (::fstat(file.descriptor.get(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.st_size);
}

bool read_served_at(const confinement::ServedFile& file, std::span<unsigned char> bytes,
                    std::uint64_t offset) {
  constexpr auto kLastOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  // Subtracting from kLastOffset, rather than adding to offset, keeps the check itself from
  // wrapping.
  if (offset > kLastOffset || bytes.size() > kLastOffset - offset) return false;
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t read = ::pread(file.descriptor.get(), bytes.data() + got, bytes.size() - got,
                                 static_cast<off_t>(offset + got));
    if (read < 0 && errno == EINTR) continue;
    // Zero means the file ended before the buffer was full; bytes may then already hold part of
    // the data.
    if (read <= 0) return false;
    got += static_cast<std::size_t>(read);
  }
  return true;
}

std::uint32_t big_endian_number(std::span<const unsigned char> bytes, std::size_t at,
                                std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

std::uint32_t little_endian_number(std::span<const unsigned char> bytes, std::size_t at,
                                   std::size_t width) {
  std::uint32_t value = 0;
  // Runs from the last byte down: 82 06 gives 0x06, then 0x0682.
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[at + i];
  return value;
}

}  // namespace kel_parsers::gdal_based
