// A GDAL call that failed, as the GDAL-based readers report it.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <variant>

#include "kel_geometry/error.hpp"

namespace kel_parsers::gdal_based {

namespace gdal_errors {
// A GDAL function that returns a handle returned none; `message` is GDAL's last error message.
struct NullPointer {
  std::string method;
  std::string message;
  bool operator==(const NullPointer&) const = default;
};
// A GDAL function returned an OGR error code other than OGRERR_NONE.
struct OgrError {
  std::int32_t code = 0;
  std::string method;
  bool operator==(const OgrError&) const = default;
};
}  // namespace gdal_errors

struct GdalError {
  std::variant<gdal_errors::NullPointer, gdal_errors::OgrError> error;
  bool operator==(const GdalError&) const = default;
};

// "GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '...'" or
// "OGR method 'OSRExportToProj4' returned error: '5'".
std::string display_text(const GdalError& error);
std::string debug_text(const GdalError& error);

// The NullPointer error for `method`, carrying GDAL's last error message of the calling thread;
// GDAL's error state is cleared so that the message is not reported twice.
[[nodiscard]] kel_geometry::ErrorReport null_pointer_error(
    std::string method, std::source_location where = std::source_location::current());

[[nodiscard]] kel_geometry::ErrorReport ogr_error(
    std::int32_t code, std::string method,
    std::source_location where = std::source_location::current());

}  // namespace kel_parsers::gdal_based
