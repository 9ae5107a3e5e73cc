// GDAL's file layer for local names, confined to GDAL's own installed data.
//
// A name that GDAL does not find under one of its prefixes ("/vsimem/", our "/vsikelconfined/",
// ...) goes to its local file system, which opens, lists and stats any path of the machine. The
// readers give GDAL no such name (confined_file_system), but a driver builds names from a file's
// content too: a reference system that names a file, a table that names another, an archive path
// inside a file. So the local file system itself is replaced, and no driver reaches a path we did
// not open, whatever it asks for.
#pragma once

namespace kel_parsers::confinement {

// Puts a file system of our own in the place of GDAL's local one. It serves the files of GDAL's
// installed data folder (GDAL_DATA, or the folder GDAL finds its own data in) for reading, and
// refuses every other name as a missing file, noting it as refused (note_refused_access); nothing
// is written, created, renamed, removed or listed. Called once, after GDAL's drivers are
// registered; later calls change nothing.
void confine_gdal_local_files();

// While one lives, the calling thread's GDAL calls reach local files by name, as GDAL itself
// would: for files the program writes or reads of its own accord (sample data, test fixtures),
// never around the reading of a user's file.
class LocalFileAccess {
 public:
  LocalFileAccess() noexcept;
  ~LocalFileAccess();
  LocalFileAccess(const LocalFileAccess&) = delete;
  LocalFileAccess& operator=(const LocalFileAccess&) = delete;
};

}  // namespace kel_parsers::confinement
