// GDAL's network file systems, switched off for the whole process.
//
// GDAL reads "/vsicurl/http://…", "/vsis3/…" and their kin from the network wherever it takes a
// path, including a path that a file's content names. The readers only ever read files on this
// machine, so no path, however it reaches GDAL, may make a connection.
#pragma once

namespace kel_parsers::confinement {

// Puts a file system that opens and finds nothing in the place of each of GDAL's network file
// systems, so that a path under one fails as a missing file does. Called once, before GDAL opens
// anything; later calls change nothing.
void switch_off_network_file_systems();

}  // namespace kel_parsers::confinement
