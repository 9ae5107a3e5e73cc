// Whether an SQLite database (a GeoPackage) is as long as its own header says.
//
// SQLite writes a database in whole pages. One cut short inside its last page still opens, and
// SQLite reads the missing bytes as zeros: the records there come back without geometry and
// values, under id 0, and no error is reported anywhere. One that lost whole pages SQLite refuses
// as "database disk image is malformed", which does not say which file.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "kel_geometry/error.hpp"

namespace kel_parsers::gdal_based {

// Fails with the IncompleteFile error naming `file` (the file's name) when the database at
// `path` ends inside a page, or, written with a rollback journal, holds fewer pages than its
// header counts. Anything that is no SQLite database, or cannot be read, is left to GDAL.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_whole_sqlite_pages(
    const std::filesystem::path& path, std::string_view file);

}  // namespace kel_parsers::gdal_based
