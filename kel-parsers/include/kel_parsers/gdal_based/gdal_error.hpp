// A GDAL call that failed, as the GDAL-based readers report it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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
// GDAL handed out a feature whose record it could not read whole (a .shp or .dbf cut short): the
// feature lacks its geometry or values, and only GDAL's error state said so. `file` is the
// file's name, `message` GDAL's.
struct UnreadableFeature {
  std::string file;
  // The feature's id; none when GDAL handed out no feature at all.
  std::optional<std::int64_t> feature;
  std::string message;
  bool operator==(const UnreadableFeature&) const = default;
};
// The file is shorter than its own structure says, before GDAL reads a feature of it; `file` is
// the file's name, `detail` says what is missing.
struct IncompleteFile {
  std::string file;
  std::string detail;
  bool operator==(const IncompleteFile&) const = default;
};
// A reader that reads one layer was given a file in which more than one layer holds features:
// reading one would drop the others. `layers` are their names in the file's order, `format` the
// name of the refusing reader's format.
struct SeveralLayers {
  std::string file;
  std::vector<std::string> layers;
  std::string format;
  bool operator==(const SeveralLayers&) const = default;
};
}  // namespace gdal_errors

struct GdalError {
  std::variant<gdal_errors::NullPointer, gdal_errors::OgrError, gdal_errors::UnreadableFeature,
               gdal_errors::IncompleteFile, gdal_errors::SeveralLayers>
      error;
  bool operator==(const GdalError&) const = default;
};

// "GDAL method 'GDALOpenEx' returned a NULL pointer. Error msg: '...'",
// "OGR method 'OSRExportToProj4' returned error: '5'" or
// "H_north.shp is damaged or incomplete: feature 1 cannot be read (...)" or
// "sites.gpkg is damaged or incomplete: <detail>" or
// "storms.kml holds 2 layers with features (storms, CFM7): the shapefile format reads one; choose
// the GeoPackage format to import every layer".
std::string display_text(const GdalError& error);
std::string debug_text(const GdalError& error);

// True when the report, or a report it wraps, says that a file is cut short or otherwise cannot
// be read whole (UnreadableFeature, IncompleteFile).
[[nodiscard]] bool is_damaged_file(const kel_geometry::ErrorReport& report);

// The NullPointer error for `method`, carrying GDAL's last error message of the calling thread;
// GDAL's error state is cleared so that the message is not reported twice. Here and in every
// message taken from GDAL, the paths of our file system read as the real paths
// (with_real_paths).
[[nodiscard]] kel_geometry::ErrorReport null_pointer_error(
    std::string method, std::source_location where = std::source_location::current());

// The NullPointer error of "GDALOpenEx" for `path`. Most of GDAL's refusals name the file
// ("`x.shp' not recognized as a supported file format.", "x.shp: No such file or directory");
// one that does not (".shp file is unreadable, or corrupt.") is given the path in front, as GDAL
// itself does, so that the user of a profile of several files knows which one was refused.
[[nodiscard]] kel_geometry::ErrorReport open_refusal(
    const std::filesystem::path& path,
    std::source_location where = std::source_location::current());

// The same with `message` in place of GDAL's, for a refusal of our own.
[[nodiscard]] kel_geometry::ErrorReport open_refusal(
    const std::filesystem::path& path, std::string message,
    std::source_location where = std::source_location::current());

[[nodiscard]] kel_geometry::ErrorReport ogr_error(
    std::int32_t code, std::string method,
    std::source_location where = std::source_location::current());

// The IncompleteFile error: `file` (the file's name) is shorter than, or disagrees with, its own
// structure, and `detail` says how.
[[nodiscard]] kel_geometry::ErrorReport incomplete_file_error(
    std::string_view file, std::string detail,
    std::source_location where = std::source_location::current());

// Watches the calling thread's GDAL error state across one read. GDAL reports a record it could
// not read (a short .shp or .dbf) only there, and still hands out the feature, without its
// geometry or values, so that a reader that only looks at the result drops data silently.
class ReadFailureWatch {
 public:
  // Clears the error state, so that only what the read reports counts.
  ReadFailureWatch() noexcept;
  // GDAL's message when a failure (or worse) was reported since construction.
  [[nodiscard]] std::optional<std::string> failure() const;
};

}  // namespace kel_parsers::gdal_based
