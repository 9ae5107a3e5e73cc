// From a request's import options to the readers' options record.
#include "kel_api/driver/import_options.hpp"

#include <array>

namespace kel3_api {

// Translates a request's numeric geometry type and import options into what the readers take.
// Types index a table, so 4 gives `Voxet` and both 2 and 7 give `MultiLine`; values outside 0 to 7
// give `Undefined`.
kel_parsers::GeometryKind geometry_kind_from_type(std::int32_t geometry_type) {
  using kel_parsers::GeometryKind;
  static constexpr std::array<GeometryKind, 8> kinds = {
      GeometryKind::PointSet,    GeometryKind::Tin,      GeometryKind::MultiLine,
      GeometryKind::Tetrahedral, GeometryKind::Voxet,    GeometryKind::Undefined,
      GeometryKind::SGrid,       GeometryKind::MultiLine};
  if (geometry_type < 0 || geometry_type >= static_cast<std::int32_t>(kinds.size())) {
    return GeometryKind::Undefined;
  }
  return kinds[static_cast<std::size_t>(geometry_type)];
}

kel_parsers::ReaderImportOptions build_import_options(const ImportOptions& options,
                                                      kel_parsers::ZAxisType z_axis) {
  // Starts from a copy so the request stays unchanged. The three fields set below overwrite
  // whatever the copied record held.
  kel_parsers::ReaderImportOptions reader = options.reader;
  reader.geometry_kind = geometry_kind_from_type(options.geometry_type);
  reader.z_axis_type = z_axis;
  reader.gate_kind = options.gate_kind.value_or(kel_parsers::default_gate_kind());
  return reader;
}

}  // namespace kel3_api
