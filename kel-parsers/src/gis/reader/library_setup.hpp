// GDAL, PROJ and SQLite set up once, by the fork server, for every reader it starts: what a reader
// would otherwise pay again for each file, and what it could not do once it is confined.
#pragma once

namespace kel_parsers::gis_reader {

// Registers GDAL's drivers with every switch of the libraries beneath them set, installs the
// readers' error handler, and has PROJ open its database and read what the readers look up in it
// on every file (the reference systems GDAL identifies a .prj or a GeoPackage's by), while files
// are still the server's to open: a reader opens none. False where the libraries cannot be set up.
[[nodiscard]] bool set_up_libraries();

// Has GDAL's report of an allocation it could not make call `end`, which does not return; every
// other report goes where the readers' reports go.
void set_gdal_out_of_memory_handler(void (*end)());

}  // namespace kel_parsers::gis_reader
