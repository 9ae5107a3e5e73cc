// GDAL's own HTTP client, switched off for the whole process.
//
// Besides its network file systems (network_file_systems), GDAL fetches URLs through one entry of
// its own, which drivers call with addresses taken from a file's content: a GeoJSON `crs` that
// links to a definition, say. The readers only ever read files on this machine.
#pragma once

namespace kel_parsers::confinement {

// Makes every request through GDAL's HTTP entry fail without a connection, whoever makes it; the
// address is noted as refused (note_refused_access). Called once, before GDAL opens anything;
// later calls change nothing.
void refuse_gdal_http_requests();

}  // namespace kel_parsers::confinement
