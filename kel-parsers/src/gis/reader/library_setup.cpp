// PROJ keeps one database connection per context, and GDAL one context per thread: a reader is a
// copy of the server's one thread, so the connection the server opened here is the reader's too.
// The server clones its readers with the raw system call, which runs none of the C library's fork
// handlers, so PROJ never learns of the copy and never reopens the database.
#include "library_setup.hpp"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <ogr_srs_api.h>

#include <bit>
#include <memory>
#include <string>
#include <type_traits>

#include "kel_parsers/confinement/confined_file_system.hpp"
#include "kel_parsers/confinement/library_switches.hpp"
#include "kel_parsers/confinement/proj_confinement.hpp"
#include "kel_parsers/gdal_based/error_handler.hpp"
#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers::gis_reader {
namespace {

using SpatialRef = std::unique_ptr<void, decltype(&OSRRelease)>;

// What GDAL asks PROJ for a projected reference system written as a .prj or as WKT, as the
// readers' listings do: read from a definition, matched against PROJ's database, written out.
bool warm_reference_systems() {
  const SpatialRef utm(OSRNewSpatialReference(nullptr), OSRRelease);
  if (!utm || OSRImportFromEPSG(utm.get(), 32632) != OGRERR_NONE) return false;
  char* wkt = nullptr;
  if (OSRExportToWkt(utm.get(), &wkt) != OGRERR_NONE) return false;
  const SpatialRef read(OSRNewSpatialReference(wkt), OSRRelease);
  CPLFree(wkt);
  if (!read) return false;
  char* proj4 = nullptr;
  (void)OSRExportToProj4(read.get(), &proj4);
  CPLFree(proj4);
  (void)OSRAutoIdentifyEPSG(read.get());
  int matches = 0;
  int* confidence = nullptr;
  OGRSpatialReferenceH* found = OSRFindMatches(read.get(), nullptr, &matches, &confidence);
  OSRFreeSRSArray(found);
  CPLFree(confidence);
  return true;
}

void (*ran_out_of_memory)() = nullptr;

void CPL_STDCALL handle_gdal_error(CPLErr error_class, CPLErrorNum number, const char* message) {
  if (number == CPLE_OutOfMemory && ran_out_of_memory != nullptr) ran_out_of_memory();
  try {
    // GDAL may pass a class outside the enum's values: copy the bits, never load it as CPLErr.
    gdal_based::log_gdal_error(
        gdal_based::gdal_error_class(std::bit_cast<std::underlying_type_t<CPLErr>>(error_class)),
        number, message == nullptr ? std::string()
                                   : confinement::with_real_paths(utf8_lossy(message)));
  } catch (...) {
  }
}

}  // namespace

void set_gdal_out_of_memory_handler(void (*end)()) {
  ran_out_of_memory = end;
  CPLSetErrorHandlerEx(handle_gdal_error, nullptr);
}

bool set_up_libraries() {
  confinement::register_gdal_drivers();
  gdal_based::set_gdal_error_handler();
  if (!confinement::confine_reference_systems_on_this_thread()) return false;
  const bool warmed = warm_reference_systems();
  CPLErrorReset();
  return warmed;
}

}  // namespace kel_parsers::gis_reader
