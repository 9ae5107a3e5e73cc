// Reading the bytes of a file served to GDAL, and the numbers in them, to check its structure
// before GDAL reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kel_parsers/confinement/confined_file_system.hpp"

namespace kel_parsers::gdal_based {

// The file's length now; none when it cannot be asked.
[[nodiscard]] std::optional<std::uint64_t> served_length(const confinement::ServedFile& file);

// Fills `bytes` from the file at `offset`; false when the file ends first or cannot be read.
[[nodiscard]] bool read_served_at(const confinement::ServedFile& file,
                                  std::span<unsigned char> bytes, std::uint64_t offset);

// The unsigned number of `width` bytes (at most 4) at `at` of `bytes`, most significant byte first.
[[nodiscard]] std::uint32_t big_endian_number(std::span<const unsigned char> bytes, std::size_t at,
                                              std::size_t width);

// The same, least significant byte first.
[[nodiscard]] std::uint32_t little_endian_number(std::span<const unsigned char> bytes,
                                                 std::size_t at, std::size_t width);

}  // namespace kel_parsers::gdal_based
