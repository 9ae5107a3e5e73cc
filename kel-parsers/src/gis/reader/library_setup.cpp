// PROJ keeps one database connection per context, and GDAL one context per thread: a reader is a
// copy of the server's one thread, so the connection the server opened here is the reader's too.
// The server clones its readers with the raw system call, which runs none of the C library's fork
// handlers, so PROJ never learns of the copy and never reopens the database.
#include "library_setup.hpp"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <iconv.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

#include <bit>
#include <memory>
#include <string>
#include <type_traits>

#include "kel_parsers/confinement/confined_file_system.hpp"
#include "kel_parsers/confinement/library_switches.hpp"
#include "kel_parsers/confinement/proj_confinement.hpp"
#include "kel_parsers/gdal_based/error_handler.hpp"
#include "kel_parsers/gdal_based/layer_reading.hpp"
#include "kel_parsers/lib/utf8.hpp"
#include "proj_database.hpp"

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
        number,
        message == nullptr ? std::string() : confinement::with_real_paths(utf8_lossy(message)));
  } catch (...) {
  }
}

// The code pages GDAL reads a shapefile's table in, by its language driver or its .cpg, and the
// other drivers' declared encodings: the C library loads each converter from a file of its own
// when it is first asked for, which a reader cannot do. Converters opened here stay loaded, for
// every reader the server starts.
constexpr const char* kTextEncodings[] = {
    "CP437",       "CP737",      "CP775",       "CP850",       "CP852",       "CP855",
    "CP857",       "CP860",      "CP861",       "CP862",       "CP863",       "CP864",
    "CP865",       "CP866",      "CP869",       "CP874",       "CP932",       "CP936",
    "CP949",       "CP950",      "CP1250",      "CP1251",      "CP1252",      "CP1253",
    "CP1254",      "CP1255",     "CP1256",      "CP1257",      "CP1258",      "ISO-8859-1",
    "ISO-8859-2",  "ISO-8859-3", "ISO-8859-4",  "ISO-8859-5",  "ISO-8859-6",  "ISO-8859-7",
    "ISO-8859-8",  "ISO-8859-9", "ISO-8859-10", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15",
    "ISO-8859-16", "KOI8-R",     "KOI8-U",      "BIG5",        "GBK",         "GB18030",
    "SHIFT_JIS",   "EUC-JP",     "EUC-KR",      "UTF-16",      "UTF-16LE",    "UTF-16BE",
};

void load_text_encodings() {
  for (const char* encoding : kTextEncodings) {
    // Kept open, so that the converter is never unloaded.
    (void)iconv_open("UTF-8", encoding);
  }
}

// Writes a small shapefile with a table in a code page into GDAL's memory and lists it as a
// reader does: what the C library and GDAL load once, on the first table read (the locale's
// character classes, the converters' index), is then loaded for every reader.
bool read_a_shapefile() {
  const char* folder = "/vsimem/kel-gis-reader-setup";
  OGRSFDriverH driver = OGRGetDriverByName("ESRI Shapefile");
  if (driver == nullptr) return false;
  char** options = CSLSetNameValue(nullptr, "ENCODING", "CP1252");
  bool read = false;
  if (OGRDataSourceH written = OGR_Dr_CreateDataSource(driver, folder, nullptr)) {
    const SpatialRef utm(OSRNewSpatialReference(nullptr), OSRRelease);
    OSRImportFromEPSG(utm.get(), 25832);
    OGRLayerH layer = OGR_DS_CreateLayer(written, "setup", utm.get(), wkbPoint, options);
    if (layer != nullptr) {
      OGRFieldDefnH field = OGR_Fld_Create("name", OFTString);
      (void)OGR_L_CreateField(layer, field, TRUE);
      OGR_Fld_Destroy(field);
      OGRFeatureH feature = OGR_F_Create(OGR_L_GetLayerDefn(layer));
      OGR_F_SetFieldString(feature, 0,
                           "Stra\xc3\x9f"
                           "e");
      OGRGeometryH point = OGR_G_CreateGeometry(wkbPoint);
      OGR_G_SetPoint_2D(point, 0, 1, 2);
      OGR_F_SetGeometryDirectly(feature, point);
      (void)OGR_L_CreateFeature(layer, feature);
      OGR_F_Destroy(feature);
    }
    OGR_DS_Destroy(written);
    if (OGRDataSourceH opened = OGROpen(folder, FALSE, nullptr)) {
      OGRLayerH layer = OGR_DS_GetLayer(opened, 0);
      if (layer != nullptr) {
        OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer);
        read = srs != nullptr && OSRAutoIdentifyEPSG(srs) == OGRERR_NONE;
        if (OGRFeatureH feature = OGR_L_GetNextFeature(layer)) OGR_F_Destroy(feature);
      }
      OGR_DS_Destroy(opened);
    }
  }
  CSLDestroy(options);
  VSIRmdirRecursive(folder);
  return read;
}

}  // namespace

void set_gdal_out_of_memory_handler(void (*end)()) {
  ran_out_of_memory = end;
  CPLSetErrorHandlerEx(handle_gdal_error, nullptr);
}

bool set_up_libraries() {
  // Before anything makes a PROJ context, since each copies the default one.
  if (!serve_proj_database_from_memory()) return false;
  confinement::register_gdal_drivers();
  gdal_based::set_gdal_error_handler();
  if (!confinement::confine_reference_systems_on_this_thread()) return false;
  load_text_encodings();
  // Loads the case tables of the C.UTF-8 locale, by which feature names are matched.
  (void)gdal_based::matches_feature_name("Name", std::nullopt);
  const bool warmed = warm_reference_systems() && read_a_shapefile();
  CPLErrorReset();
  return warmed;
}

}  // namespace kel_parsers::gis_reader
