// pread in pieces, or a copy from memory.
#include "stored_bytes.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kel_parsers::resqml::detail {

int StoredBytes::copy(std::uint64_t address, std::span<std::byte> into) const {
  if (!holds(address, into.size())) return ENODATA;
  // An empty span may have a null pointer, which memcpy must not be given.
  if (into.empty()) return 0;
  if (descriptor_ < 0) {
    std::memcpy(into.data(), memory_.data() + address, into.size());
    return 0;
  }
  while (!into.empty()) {
    // At most 1 GiB is asked for at once; pread may return less, so the loop advances by what
    // came.
    const std::size_t piece = std::min<std::size_t>(into.size(), std::size_t{1} << 30);
    const ssize_t got = pread(descriptor_, into.data(), piece, static_cast<off_t>(address));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // End of file despite the measured size; without this return the loop would never finish.
    if (got == 0) return ENODATA;
    into = into.subspan(static_cast<std::size_t>(got));
    address += static_cast<std::uint64_t>(got);
  }
  return 0;
}

}  // namespace kel_parsers::resqml::detail
