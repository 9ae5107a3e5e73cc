// Compressed streams decoded into memory, capped in what they may produce whatever they claim.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>

#include "kel_parsers/resqml/read_errors.hpp"

namespace kel_parsers::resqml {

// Fills the buffer with the next compressed bytes and says how many it wrote; 0 at the end.
using CompressedChunks = std::function<std::expected<std::size_t, ZipError>(std::span<char>)>;

// The failure of a decoder whose output would pass `max_bytes`, so that callers can tell it
// apart from damaged data: "larger than <max_bytes> bytes when decompressed".
[[nodiscard]] ZipError output_limit_error(std::uint64_t max_bytes);

}  // namespace kel_parsers::resqml
