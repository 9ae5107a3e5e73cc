// What one GIS reader may take: processor time and memory the kernel grants it, and the headers
// the import holds for it, set by the bytes of the files its work reads.
#pragma once

#include <chrono>
#include <cstdint>

#include "gis_work.hpp"

namespace kel_parsers::gis_reader {

// The bounds of a work on files of `bytes` bytes in all.
[[nodiscard]] ReaderBounds bounds_for(std::uint64_t bytes);

// The bytes of the files `work` names and of a shapefile's table beside each: what the reader
// will read. Files that are not there count nothing.
[[nodiscard]] std::uint64_t work_bytes(const GisWork& work);

}  // namespace kel_parsers::gis_reader
