// Whether an SQLite write-ahead log holds committed changes that its database does not hold yet.
//
// SQLite appends each change to the log as frames of whole pages; the last frame of a transaction
// records the database's size in pages, which commits it. A frame counts only while its salts
// match the log header's and its checksum, running on from the header's, is right: the first that
// fails ends the log, and what follows is left over from before the log was last restarted.
// Frames after the last commit belong to a transaction not yet committed, which no reader sees. A
// checkpoint copies committed pages into the database and leaves the log as it is until the next
// write. So the database file alone is current exactly when it holds the newest committed image
// of every page in the log.
#pragma once

#include "kel_parsers/confinement/confined_file_system.hpp"

namespace kel_parsers::gdal_based {

// True when some page's newest committed image in `log` differs from that page of `database`, or
// the database ends before it; pages that the last commit cut off the database do not count. A
// log without a valid header holds nothing, as SQLite reads it.
[[nodiscard]] bool log_holds_changes_not_in(const confinement::ServedFile& log,
                                            const confinement::ServedFile& database);

}  // namespace kel_parsers::gdal_based
