// What a reader reports of one importable object when a file is only inspected.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/attributes.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/lib/geometry_kind.hpp"
#include "kel_parsers/lib/property_type.hpp"
#include "kel_parsers/lib/z_axis_type.hpp"

namespace kel_parsers {

struct HeaderAttribute {
  kel_geometry::AttributeKey key;
  kel_geometry::AttributeValue value;
  // The AttributeValue case number the attribute's source declares (0 NotSet ... 5 Color).
  std::uint8_t value_kind = 0;
  bool operator==(const HeaderAttribute&) const = default;
};

struct HeaderProperty {
  std::string name;
  PropertyType property_type = PropertyType::Int64;
  // True when the values belong to the cells of a grid rather than to its points.
  bool on_cells = false;
  bool operator==(const HeaderProperty&) const = default;
};

struct HeaderSrs {
  std::string proj4;
  std::int32_t epsg = 0;  // 0 when the authority is not EPSG
  bool operator==(const HeaderSrs&) const = default;
};

struct FileHeader {
  // Byte range of the object for formats holding several objects in a row; -1 otherwise.
  std::int64_t object_start = -1;
  std::int64_t object_end = -1;
  std::string name;
  std::vector<HeaderAttribute> attributes;
  std::vector<HeaderProperty> properties;
  std::optional<HeaderSrs> srs;
  std::optional<kel_geometry::Color> color;
  GeometryKind geometry_kind = GeometryKind::Undefined;
  ZAxisType z_axis_type = ZAxisType::Any;
  std::optional<std::array<std::uint8_t, 16>> uuid;
  bool operator==(const FileHeader&) const = default;
};

}  // namespace kel_parsers
