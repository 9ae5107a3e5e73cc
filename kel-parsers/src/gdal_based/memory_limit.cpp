// The text of a file whose reading took more memory than the import allows.
#include "kel_parsers/gdal_based/memory_limit.hpp"

#include <fmt/format.h>

namespace kel_parsers::gdal_based {

// Words the memory limit for both the plain text and the error value, as "512 MiB" when the limit
// is known and in general terms when it is not; memory_limit_error wraps the same facts in a
// report.
std::string memory_limit_text(std::string_view file, std::optional<std::uint64_t> mebibytes) {
  return fmt::format(
      "{} is not read within the import's bounds: it took more memory than {}", file,
      mebibytes ? fmt::format("{} MiB", *mebibytes) : std::string("the import allows"));
}

std::string display_text(const MemoryLimit& error) {
  return memory_limit_text(error.file, error.mebibytes);
}

// Doubled braces print as single ones: MemoryLimit { file: "a.shp", mebibytes: 512 }.
std::string debug_text(const MemoryLimit& error) {
  return fmt::format("MemoryLimit {{ file: \"{}\", mebibytes: {} }}", error.file,
                     error.mebibytes ? std::to_string(*error.mebibytes) : std::string("None"));
}

kel_geometry::ErrorReport memory_limit_error(std::string_view file,
                                             std::optional<std::uint64_t> mebibytes,
                                             std::source_location where) {
  // Copies the name, so the report outlives the caller's view.
  return kel_geometry::ErrorReport::wrap(MemoryLimit{std::string(file), mebibytes}, where);
}

}  // namespace kel_parsers::gdal_based
