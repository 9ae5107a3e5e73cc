// Names of the input formats.
#include "kel_api/input_format.hpp"

#include <array>

namespace kel3_api {

// Looks up an input format's name by its enum value, so the table must follow the order of
// InputFormat: 0 gives "SFS" and 7 gives "CSV".
std::string_view name_of(InputFormat format) {
  static constexpr std::array<std::string_view, kInputFormatCount> names = {
      "SFS",       "SFSPLUS",       "VTKBIN",   "VTKASCII",   "GOCAD", "X3DOMBIN",      "ISATIS",
      "CSV",       "X3DOM",         "X3DOMPOP", "I3S",        "USD",   "IFC",           "SEGY",
      "SEGYPOINT", "SEGYLINE",      "OBJ",      "STL",        "GPKG",  "SHP",           "KELWEBPOP",
      "KELWEBBIN", "SHPCOLLECTION", "GLTF",     "SHPPROFILE", "KML",   "SHPPOINTCLOUD", "RESQML"};
  // A negative value becomes a huge index here, so it also ends in "?".
  const auto index = static_cast<std::size_t>(format);
  return index < names.size() ? names[index] : std::string_view("?");
}

}  // namespace kel3_api
