// GDAL's drivers registered with every switch of the libraries beneath them set.
#include "kel_parsers/confinement/library_switches.hpp"

#include <gdal.h>

#include <mutex>

#include "kel_parsers/confinement/http_refusal.hpp"
#include "kel_parsers/confinement/local_file_system.hpp"
#include "kel_parsers/confinement/network_file_systems.hpp"
#include "kel_parsers/confinement/proj_confinement.hpp"

namespace kel_parsers::confinement {

// What a file's content can make the libraries under the readers reach, and what stops it:
// - GDAL, its drivers limited to the self-contained vector formats (gdal_based/handles): names of
//   side files and tables (MapInfo seamless tables), "/vsi..." paths, a GeoJSON `crs` that names a
//   file (GDAL's reference system parser looks it up) or links to an address (fetched through
//   GDAL's HTTP entry). A dataset's files are served from what we opened (confined_file_system);
//   GDAL's local file system serves its installed data alone (confine_gdal_local_files); its
//   network file systems and its HTTP entry refuse (switch_off_network_file_systems,
//   refuse_gdal_http_requests). GDAL loads plugin code only here, at registration, from its
//   installation.
// - PROJ, under GDAL's reference systems: init files, grids and URLs named in PROJ strings and
//   WKT. Its network is off, its file access serves its search path alone, and a plain name is
//   looked for there only (confine_proj, confine_reference_systems_on_this_thread).
// - SQLite, under the GeoPackage driver: it opens files through GDAL's file layer, so only the
//   database and its journals that we serve; SpatiaLite, whose virtual tables read named files,
//   is not loaded (SPATIALITE_LOAD), and GDAL never enables SQLite's load_extension(). A database
//   opened read-only runs no trigger, but its views' queries run when GDAL reads them, for as long
//   as they say: the reading process's processor-time and memory limits, which the kernel holds,
//   end them whatever they call. Before that, each connection to a served database is held to the
//   bounds of its file's work (sqlite_work), through SQLite's progress handler, authorizer, trace
//   and limits, for an early refusal that names the view; one call of a function on long values
//   (LIKE, instr, printf's repeats) is a single operation of SQLite's, which only the process
//   limit ends.
// - expat, under the KML and GPX drivers: GDAL gives it no external entity handler, so no entity
//   names a file or an address that is read (and the KML driver refuses a DOCTYPE).
// - libxml2 is reached only by drivers not used (GML, GMLAS, ...); json-c parses text alone.
// - HDF5, libzip, zlib, zstd and pugixml under the RESQML reader: see resqml/hdf5_arrays (filter
//   plugins off, external links, external storage and virtual datasets refused); libzip reads the
//   package from our descriptor and opens nothing an entry names; zlib and zstd only inflate;
//   pugixml reads no DTD and no external entity.
void register_gdal_drivers() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    confine_proj();
    switch_off_network_file_systems();
    refuse_gdal_http_requests();
    GDALAllRegister();
    confine_gdal_local_files();
  });
}

}  // namespace kel_parsers::confinement
