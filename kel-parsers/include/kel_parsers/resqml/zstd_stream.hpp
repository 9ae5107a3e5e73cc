// Zstandard-compressed archive entries, which the ZIP library as packaged cannot decompress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>

#include "kel_parsers/resqml/read_errors.hpp"

namespace kel_parsers::resqml {

// Fills the buffer with the next compressed bytes and says how many it wrote; 0 at the end.
using CompressedChunks = std::function<std::expected<std::size_t, ZipError>(std::span<char>)>;

// The decompressed bytes of one or more whole Zstandard frames read from `read`. Data that is
// corrupt or ends inside a frame fails, and so does output beyond `max_bytes`, whatever the
// frames claim: with zstd_output_limit_error(max_bytes), so that callers can tell it apart.
[[nodiscard]] std::expected<std::string, ZipError> decompress_zstd(const CompressedChunks& read,
                                                                   std::uint64_t max_bytes);
[[nodiscard]] ZipError zstd_output_limit_error(std::uint64_t max_bytes);

}  // namespace kel_parsers::resqml
