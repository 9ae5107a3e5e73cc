// Deflate streams through zlib: the entries of a package and the compressed chunks of its HDF5
// file.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "kel_parsers/resqml/compressed_stream.hpp"

namespace kel_parsers::resqml {

// ZIP entries hold bare deflate data; HDF5's deflate filter writes the zlib format around it.
enum class DeflateFraming { bare, zlib };

// The decompressed bytes of the one deflate stream read from `read`; input after the stream's
// end is not looked at. Corrupt data fails, and so does output beyond `max_bytes`, whatever the
// stream holds: with output_limit_error(max_bytes). Input that ends inside the stream fails in
// the zlib format; bare data is then taken as far as it goes (an archive's length and checksum
// judge it). Room for `expected_bytes` (within the cap) is made at the start, more only as the
// output comes.
[[nodiscard]] std::expected<std::string, ZipError> decompress_deflate(
    const CompressedChunks& read, DeflateFraming framing, std::uint64_t max_bytes,
    std::uint64_t expected_bytes = 0);
// The same for a stream already in memory. The output is written into `storage`'s memory as far
// as it has room, so that one buffer can serve stream after stream.
[[nodiscard]] std::expected<std::string, ZipError> decompress_deflate(
    std::span<const char> data, DeflateFraming framing, std::uint64_t max_bytes,
    std::uint64_t expected_bytes = 0, std::string storage = {});

}  // namespace kel_parsers::resqml
