// Reading the first line of a GOCAD object into a window of at most 1 MiB.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gocad/file_type.hpp"
#include "kel_parsers/lib/byte_source.hpp"

namespace kel_parsers::gocad {

inline constexpr std::size_t window_limit = 1'048'576;

// The kept bytes followed by what the source delivers, up to window_limit bytes in all; reading
// stops at the first read that comes back short. The count is what the reads delivered (0 at the
// end of the input or with a full window).
[[nodiscard]] std::expected<std::pair<std::size_t, std::string>, kel_geometry::ErrorReport>
refill_buffer(ByteSource& source, std::string_view kept);

// Parses the type line from the window, reading more as needed; yields the object's type and
// the bytes after the line. No complete line in a full window, or at the end of the input, is
// IncompleteFile.
[[nodiscard]] std::expected<std::pair<GocadFileType, std::string>, kel_geometry::ErrorReport>
read_first_line(ByteSource& source, std::string window);

}  // namespace kel_parsers::gocad
