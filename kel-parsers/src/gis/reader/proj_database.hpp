// PROJ's database, held in the fork server's memory for every reader it starts.
//
// PROJ opens its database through SQLite, by path, when a reference system is first looked up on
// a thread, and a reader can open no file. So the server reads the database once, while it is
// set up, and PROJ reads it from that copy through a file system of SQLite's (a VFS) that serves
// that one file, read-only; a reader's copy of the server's memory holds it too.
#pragma once

namespace kel_parsers::gis_reader {

// Reads PROJ's database (proj.db, where PROJ finds its data) and has every PROJ context made from
// now on read it from memory. False where it cannot be read.
[[nodiscard]] bool serve_proj_database_from_memory();

}  // namespace kel_parsers::gis_reader
