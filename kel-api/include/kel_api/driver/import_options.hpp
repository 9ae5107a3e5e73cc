// The per-format import options of a request and their conversion into the readers' options.
#pragma once

#include <cstdint>
#include <kel_parsers/lib/gate_kind.hpp>
#include <kel_parsers/lib/geometry_kind.hpp>
#include <kel_parsers/lib/reader_import_options.hpp>
#include <kel_parsers/lib/z_axis_type.hpp>
#include <optional>

#include "kel_api/driver/segy_settings.hpp"

namespace kel3_api {

struct ImportOptions {
  // Handed to the reader as they are, except the expected kind, the z axis and the gating, which
  // build_import_options sets from the fields below.
  kel_parsers::ReaderImportOptions reader;
  // The target feature class's geometry type (proto::GeometryType, 0 to 7).
  std::uint8_t geometry_type = 5;
  // Absent: the default line checking, ScaleWithMargin 0.05.
  std::optional<kel_parsers::GateKind> gate_kind;
  // Read only by the SEG-Y formats.
  std::optional<SegyImportOptions> segy;
};

// The readers' kind of a server geometry type: Profile reads as MultiLine, SubdividedGeometry
// (and any value outside 0 to 7) constrains nothing.
[[nodiscard]] kel_parsers::GeometryKind geometry_kind_from_type(std::int32_t geometry_type);

// The options a reader receives: a copy of `options.reader` with the expected kind, the z axis
// and the gating filled in. Never fails.
[[nodiscard]] kel_parsers::ReaderImportOptions build_import_options(const ImportOptions& options,
                                                                    kel_parsers::ZAxisType z_axis);

}  // namespace kel3_api
