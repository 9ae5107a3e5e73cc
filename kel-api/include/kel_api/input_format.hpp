// The file formats the import driver knows; sixteen can be imported, twelve inspected.
#pragma once

#include <cstdint>
#include <string_view>

namespace kel3_api {

enum class InputFormat : std::uint8_t {
  SFS = 0,
  SFSPLUS = 1,
  VTKBIN = 2,
  VTKASCII = 3,
  GOCAD = 4,
  X3DOMBIN = 5,
  ISATIS = 6,
  CSV = 7,
  X3DOM = 8,
  X3DOMPOP = 9,
  I3S = 10,
  USD = 11,
  IFC = 12,
  SEGY = 13,
  SEGYPOINT = 14,
  SEGYLINE = 15,
  OBJ = 16,
  STL = 17,
  GPKG = 18,
  SHP = 19,
  KELWEBPOP = 20,
  KELWEBBIN = 21,
  SHPCOLLECTION = 22,
  GLTF = 23,
  SHPPROFILE = 24,
  KML = 25,
  SHPPOINTCLOUD = 26,
  RESQML = 27,
};

inline constexpr std::size_t kInputFormatCount = 28;

// The variant name, e.g. "IFC"; every message that names a format uses it.
std::string_view name_of(InputFormat format);

}  // namespace kel3_api
