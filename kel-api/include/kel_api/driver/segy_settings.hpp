// The SEG-Y readers' options: the general reading settings joined with this system's choices
// (z axis, dimensionality, depth factor, navigation line), and the loading of the navigation line.
#pragma once

#include <cstdint>
#include <expected>
#include <kel_geometry/error.hpp>
#include <kel_geometry/records.hpp>
#include <kel_geometry/subdivided_geometry.hpp>
#include <kel_parsers/lib/z_axis_type.hpp>
#include <kel_parsers/segy/import_settings.hpp>
#include <optional>
#include <segy/settings.hpp>
#include <string>
#include <variant>
#include <vector>

namespace kel3_api {

// The SEG-Y group of a request's import options.
struct SegyImportOptions {
  // Replaces the SEG-Y readers' default scale of sample depths on a temporal z axis.
  std::optional<double> custom_depth_factor;
  // The file holding the line along which two-dimensional data is placed.
  std::optional<std::string> navigation_file;
  segy::SegySettings settings;
  // 2, 3 or 4 dimensions.
  std::uint8_t dimensionality = 3;
};

// The SEG-Y reader's own record, carried into its options.
using SegyDimensionality = kel_parsers::segy::Dimensionality;

namespace custom_depth_units {
struct No {
  bool operator==(const No&) const = default;
};
struct Temporal {
  double factor = 1.0;
  bool operator==(const Temporal&) const = default;
};
}  // namespace custom_depth_units
using CustomDepthUnit = std::variant<custom_depth_units::No, custom_depth_units::Temporal>;

// The navigation line is the SEG-Y reader's own record: named, or loaded by the driver.
namespace navigation_lines = kel_parsers::segy::navigation_lines;
using kel_parsers::segy::NavigationLine;

struct ExtendedSegySettings {
  kel_parsers::ZAxisType z_axis_type = kel_parsers::ZAxisType::Any;
  SegyDimensionality dimensionality = SegyDimensionality::ThreeD;
  CustomDepthUnit custom_depth_unit = custom_depth_units::No{};
  segy::SegySettings general_segy_settings;
  NavigationLine navigation_line = navigation_lines::None{};
  bool operator==(const ExtendedSegySettings&) const = default;
};

// What the SEG-Y reader takes of the settings: all of them, the depth unit as its divisor.
[[nodiscard]] kel_parsers::segy::SegyImportSettings to_segy_import_settings(
    ExtendedSegySettings settings);

// "ExtendedSegySettings { z_axis_type: Any, dimensionality: ThreeD, ... }"
std::string debug_text(const ExtendedSegySettings& settings);

// Without a SEG-Y group: Any, ThreeD, No, default settings, no navigation line (the z axis given
// is not used). Otherwise the group's values with `z_axis`; a dimensionality other than 2, 3 or 4
// fails with "Unsupported SEGY dimensionality.".
[[nodiscard]] std::expected<ExtendedSegySettings, kel_geometry::ErrorReport>
to_extended_segy_settings(const std::optional<SegyImportOptions>& segy,
                          kel_parsers::ZAxisType z_axis);

// The navigation line a reader's geometry gives: its first part's points when that is a point set,
// its polylines one after another when it is a multi-line. No parts fails with "Empty geometry
// selected for navigation line.", another kind with "Unsupported geometry selected as navigation
// line.".
[[nodiscard]] std::expected<std::vector<kel_geometry::Point>, kel_geometry::ErrorReport>
navigation_points(const kel_geometry::SubdividedGeometry& geometry);

// Reads an Unparsed navigation line with the reader its file's extension names and stores its
// points as Parsed; None and Parsed are left alone. On failure the settings are unchanged.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> load_navigation_line(
    ExtendedSegySettings& settings);

}  // namespace kel3_api
