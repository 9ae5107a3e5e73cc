// The files GDAL may read for a dataset, each opened once by us, below the folder of the main
// file, before GDAL reads any of them.
//
// GDAL would take whatever lies under a name: a symbolic link out of the folder (whose values
// would then be imported) or a FIFO, on which it would wait for ever. So the main file and every
// file its driver may read beside it are opened here, below the folder's descriptor, without
// following links and without waiting, and GDAL is given these descriptors alone
// (confined_file_system). Which names a driver reads is known from its format: a shapefile's parts
// and a MapInfo table's files share the main file's stem, SQLite's journals its whole name.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/confinement/confined_file_system.hpp"
#include "kel_parsers/lib/found_file.hpp"
#include "kel_parsers/lib/open_folder.hpp"

namespace kel_parsers::gdal_based {

// The files of one dataset that were there, opened: the main file first, unless it is missing,
// then each side file that is there.
struct DatasetFiles {
  std::string main;
  confinement::FileSet files;
};

// The names the drivers try, in their order, for the file of `extension` (lower case) beside the
// main file `main_name`: the stem with the extension in lower case, then in upper case.
[[nodiscard]] std::array<std::string, 2> stem_part_names(const std::filesystem::path& main_name,
                                                         std::string_view extension);

// True for a shapefile's main name (.shp, .shx or .dbf in any case).
[[nodiscard]] bool is_shapefile_name(const std::filesystem::path& name);

// Opens the main file `file` and beside it, for a shapefile, the files of the same stem with the
// extensions shp, shx, dbf, prj, cpg, qix, sbn, sbx and shp.xml; for a MapInfo table (.tab) those
// with dat, map, id and ind, for a MapInfo interchange file (.mif) the one with mid; for any other
// file the journal and write-ahead log that SQLite reads beside a database. Each name is tried in
// both spellings the drivers build. A MapInfo part is found in any letter case, as GDAL's driver
// finds it by listing the folder ("Faults.Dat" beside "faults.tab"): the folder's entry of that
// name is opened, as any side file, and served under both spellings, as the table itself is under
// both spellings of its extension. A file that is not there is not opened: GDAL will find none.
// A symbolic link fails with InvalidFile "<name> is a symbolic link, which is not followed", one
// that is no regular file with "<path> is no file!" (open_side_file).
[[nodiscard]] std::expected<DatasetFiles, kel_geometry::ErrorReport> open_dataset_files(
    const FoundFile& file);

// The files of the dataset whose main file is `name` in `folder`: the file found there
// (locate_found_file: a link is followed only to a file inside the folder) and the files beside it
// (open_dataset_files).
[[nodiscard]] std::expected<DatasetFiles, kel_geometry::ErrorReport> open_dataset_files_in(
    const OpenFolder& folder, const std::string& name);

// The same for the main file at `path`, in the folder its path names; a folder that cannot be
// opened is refused as GDAL refuses a file that is not there, naming the path.
[[nodiscard]] std::expected<DatasetFiles, kel_geometry::ErrorReport> open_dataset_files_at(
    const std::filesystem::path& path);

// Where the readers of this process get the files of a dataset they open by its path. By default
// they are opened here (open_dataset_files_at). A reader process opens nothing itself: it asks the
// importing process, which opens them under the same rules and hands the descriptors over.
using DatasetFilesSource =
    std::expected<DatasetFiles, kel_geometry::ErrorReport> (*)(const std::filesystem::path& path);
void take_dataset_files_from(DatasetFilesSource source);

// The files of the dataset at `path`, from this process's source.
[[nodiscard]] std::expected<DatasetFiles, kel_geometry::ErrorReport> dataset_files_at(
    const std::filesystem::path& path);

}  // namespace kel_parsers::gdal_based
