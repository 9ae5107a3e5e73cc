// The process-wide switches that keep the libraries under the readers on this machine and inside
// the files opened for them, turned on together with GDAL's drivers.
#pragma once

namespace kel_parsers::confinement {

// Registers GDAL's drivers and confines what GDAL and PROJ can reach to what the readers open
// and the libraries' own installed data: PROJ's network off and its file access confined
// (confine_proj), GDAL's network file systems and HTTP entry refusing
// (switch_off_network_file_systems, refuse_gdal_http_requests), its local file system serving its
// data alone (confine_gdal_local_files). The first call does the work, later calls return at once.
// Code that writes or reads files of its own through GDAL in the same process calls this first and
// holds a LocalFileAccess while it does.
void register_gdal_drivers();

}  // namespace kel_parsers::confinement
