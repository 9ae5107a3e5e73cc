// A file whose reading took more memory than the import lets it take.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"

namespace kel_parsers::gdal_based {

// `file` is the file's name; `mebibytes` the bound it passed, where one is known (none where a
// library ran out of the memory it may use without saying how much that was).
struct MemoryLimit {
  std::string file;
  std::optional<std::uint64_t> mebibytes;
  bool operator==(const MemoryLimit&) const = default;
};

// "x.gpkg is not read within the import's bounds: it took more memory than 512 MiB", or, without
// a known bound, "... it took more memory than the import allows": a limit reached, never damage.
[[nodiscard]] std::string memory_limit_text(std::string_view file,
                                            std::optional<std::uint64_t> mebibytes);

std::string display_text(const MemoryLimit& error);
std::string debug_text(const MemoryLimit& error);

[[nodiscard]] kel_geometry::ErrorReport memory_limit_error(
    std::string_view file, std::optional<std::uint64_t> mebibytes = std::nullopt,
    std::source_location where = std::source_location::current());

}  // namespace kel_parsers::gdal_based
