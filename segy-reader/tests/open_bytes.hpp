// Opens a SEG-Y file the tests built in memory.
#pragma once

#include <memory>
#include <utility>

#include "segy/segy_file.hpp"
#include "segy_writer.hpp"

namespace segy::testing {

inline SegyResult<SegyFile> open_bytes(Bytes bytes, SegySettings settings = {}) {
  return SegyFile::open(std::make_unique<MemorySource>(std::move(bytes)), std::move(settings));
}

}  // namespace segy::testing
