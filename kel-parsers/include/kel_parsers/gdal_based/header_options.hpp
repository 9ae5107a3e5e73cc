// What the GDAL-based header listings are asked for, without GDAL's own types, so that the import
// can ask a reader process for a listing without including GDAL.
#pragma once

#include <optional>
#include <string>

#include "kel_parsers/lib/geometry_kind.hpp"

namespace kel_parsers::gdal_based {

// The readers' geometry kind is the readers' shared kind, with the same values and names.
using GdalGeometryKind = GeometryKind;

// What the header listings read of a GDAL file.
struct GdalHeaderOptions {
  // The field that holds a feature's name (matched case-insensitively).
  std::optional<std::string> name_attribute;
  // The field that holds a feature's colour as "#RRGGBB" (matched exactly).
  std::optional<std::string> color_attribute;
  GdalGeometryKind kind = GdalGeometryKind::Undefined;
  bool operator==(const GdalHeaderOptions&) const = default;
};

GdalHeaderOptions new_gdal_header_options(GdalGeometryKind kind);

}  // namespace kel_parsers::gdal_based
