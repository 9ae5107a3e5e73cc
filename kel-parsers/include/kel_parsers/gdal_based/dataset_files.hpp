// The files GDAL may open for a dataset, checked before GDAL gets its path.
//
// GDAL opens a dataset's files by name and takes whatever lies there: a symbolic link out of the
// folder (whose values would then be imported) or a FIFO, on which it would wait for ever. So the
// main file and every file its driver may open beside it must be regular files inside the main
// file's folder before GDAL sees the path. The main file is the one the user chose: a link there
// is followed to the real file (follow_chosen_file), and GDAL is given that file's path, so that
// its driver finds the files beside the real file, in the folder they are confined to.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"

namespace kel_parsers::gdal_based {

// The names the shapefile driver tries, in its order, for the file of `extension` (lower case)
// beside the shapefile `main_name`: the stem with the extension in lower case, then in upper case.
[[nodiscard]] std::array<std::string, 2> shapefile_part_names(
    const std::filesystem::path& main_name, std::string_view extension);

// The path GDAL is to open for the dataset chosen at `path` (follow_chosen_file), once it passed
// the checks: the file itself, and beside it, for a shapefile (.shp, .shx or
// .dbf in any case) the files of the same stem with the extensions shp, shx, dbf, prj, cpg, qix,
// sbn, sbx and shp.xml; for any other file the journal and write-ahead files that SQLite opens
// beside a GeoPackage. Files that are not there are left to GDAL. A file outside the folder fails
// with InvalidFile "<name> is outside the folder of its file", one that is no regular file with
// "<path> is no file!".
[[nodiscard]] std::expected<std::filesystem::path, kel_geometry::ErrorReport> check_dataset_files(
    const std::filesystem::path& path);

}  // namespace kel_parsers::gdal_based
