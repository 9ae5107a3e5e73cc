// Zstandard-compressed archive entries, which the ZIP library as packaged cannot decompress.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "kel_parsers/resqml/compressed_stream.hpp"

namespace kel_parsers::resqml {

// The decompressed bytes of one or more whole Zstandard frames read from `read`. Data that is
// corrupt or ends inside a frame fails, and so does output beyond `max_bytes`, whatever the
// frames claim: with output_limit_error(max_bytes). Room for `expected_bytes` (within the cap) is
// made at the start, more only as the output comes.
[[nodiscard]] std::expected<std::string, ZipError> decompress_zstd(
    const CompressedChunks& read, std::uint64_t max_bytes, std::uint64_t expected_bytes = 0);

}  // namespace kel_parsers::resqml
