// Whether an SQLite database (a GeoPackage) is whole: as long as its own header says, with no
// committed change left in its write-ahead log and no unfinished write.
//
// SQLite writes a database in whole pages. One cut short inside its last page still opens, and
// SQLite reads the missing bytes as zeros: the records there come back without geometry and
// values, under id 0, and no error is reported anywhere. One that lost whole pages SQLite refuses
// as "database disk image is malformed", which does not say which file. A database in
// write-ahead-log mode keeps its latest changes in the log beside it until they are written back;
// read through our file system, which offers SQLite no shared memory, GDAL opens it as it was
// before those changes, again without a word. And a write left unfinished with a rollback journal
// must be undone from that journal before the database can be read, which SQLite, reading only,
// cannot do: it says "attempt to write a readonly database".
#pragma once

#include <expected>

#include "kel_geometry/error.hpp"
#include "kel_parsers/gdal_based/dataset_files.hpp"

namespace kel_parsers::gdal_based {

// Fails with the IncompleteFile error naming the main file of `files` (opened by
// open_dataset_files) when another program's write to that database is unfinished (its journal
// is hot), when its log holds committed changes that the database lacks
// (log_holds_changes_not_in), when it ends inside a page, or, written with a rollback journal,
// holds fewer pages than its header counts. A log that holds only changes already written back,
// or a transaction not committed, leaves the database current, and it is read. Anything that is
// no SQLite database, or cannot be read, is left to GDAL.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_whole_sqlite_database(
    const DatasetFiles& files);

}  // namespace kel_parsers::gdal_based
