// Local coordinate reference systems: where a grid's local axes lie in a projected system.
// Units, axis orders and offsets are kept as written; nothing is converted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "kel_parsers/resqml/common_records.hpp"
#include "kel_parsers/resqml/xml_member.hpp"

namespace kel_parsers::resqml {

struct ProjectedCrsEpsgCode {
  std::uint16_t epsg_code = 0;

  static constexpr std::array<std::string_view, 1> xml_types{"ProjectedCrsEpsgCode"};
  static constexpr auto xml_members() {
    return std::tuple{xml_member("EpsgCode", &ProjectedCrsEpsgCode::epsg_code)};
  }
  bool operator==(const ProjectedCrsEpsgCode&) const = default;
};

// A projected system the writer could only describe in words.
struct ProjectedUnknownCrs {
  std::string unknown;

  static constexpr std::array<std::string_view, 1> xml_types{"ProjectedUnknownCrs"};
  static constexpr auto xml_members() {
    return std::tuple{xml_member("Unknown", &ProjectedUnknownCrs::unknown)};
  }
  bool operator==(const ProjectedUnknownCrs&) const = default;
};

struct ProjectedWktCrs {
  std::string well_known_text;

  static constexpr std::array<std::string_view, 1> xml_types{"ProjectedWktCrs"};
  static constexpr auto xml_members() {
    return std::tuple{xml_member("WellKnownText", &ProjectedWktCrs::well_known_text)};
  }
  bool operator==(const ProjectedWktCrs&) const = default;
};

// Chosen by the element's xsi:type; an element without a recognised type is read as an
// EPSG code.
using ProjectedCrs = std::variant<ProjectedCrsEpsgCode, ProjectedUnknownCrs, ProjectedWktCrs>;

// An angle with the unit its element's uom attribute names, both as written. Without the unit
// the number alone cannot turn the axes.
struct PlaneAngleMeasure {
  double value = 0.0;
  std::optional<std::string> uom;

  bool operator==(const PlaneAngleMeasure&) const = default;
};

struct LocalTime3dCrs {
  Citation citation;
  Uuid uuid;
  double x_offset = 0.0;
  double y_offset = 0.0;
  double z_offset = 0.0;
  PlaneAngleMeasure areal_rotation;  // clockwise from the projected Y axis
  std::string projected_axis_order;
  std::string projected_uom;
  std::string vertical_uom;
  bool z_increasing_downward = false;
  std::string time_uom;
  ProjectedCrs projected_crs;

  static constexpr auto xml_members() {
    using R = LocalTime3dCrs;
    return std::tuple{xml_member("Citation", &R::citation),
                      xml_member("@uuid", &R::uuid),
                      xml_member("XOffset", &R::x_offset),
                      xml_member("YOffset", &R::y_offset),
                      xml_member("ZOffset", &R::z_offset),
                      xml_member("ArealRotation", &R::areal_rotation),
                      xml_member("ProjectedAxisOrder", &R::projected_axis_order),
                      xml_member("ProjectedUom", &R::projected_uom),
                      xml_member("VerticalUom", &R::vertical_uom),
                      xml_member("ZIncreasingDownward", &R::z_increasing_downward),
                      xml_member("TimeUom", &R::time_uom),
                      xml_member("ProjectedCrs", &R::projected_crs)};
  }
  bool operator==(const LocalTime3dCrs&) const = default;
};

struct LocalDepth3dCrs {
  Citation citation;
  Uuid uuid;
  double x_offset = 0.0;
  double y_offset = 0.0;
  double z_offset = 0.0;
  PlaneAngleMeasure areal_rotation;  // clockwise from the projected Y axis
  std::string projected_axis_order;
  std::string projected_uom;
  std::string vertical_uom;
  bool z_increasing_downward = false;
  ProjectedCrs projected_crs;

  static constexpr auto xml_members() {
    using R = LocalDepth3dCrs;
    return std::tuple{xml_member("Citation", &R::citation),
                      xml_member("@uuid", &R::uuid),
                      xml_member("XOffset", &R::x_offset),
                      xml_member("YOffset", &R::y_offset),
                      xml_member("ZOffset", &R::z_offset),
                      xml_member("ArealRotation", &R::areal_rotation),
                      xml_member("ProjectedAxisOrder", &R::projected_axis_order),
                      xml_member("ProjectedUom", &R::projected_uom),
                      xml_member("VerticalUom", &R::vertical_uom),
                      xml_member("ZIncreasingDownward", &R::z_increasing_downward),
                      xml_member("ProjectedCrs", &R::projected_crs)};
  }
  bool operator==(const LocalDepth3dCrs&) const = default;
};

}  // namespace kel_parsers::resqml
