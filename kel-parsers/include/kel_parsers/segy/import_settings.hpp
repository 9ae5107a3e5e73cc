// What a SEG-Y import needs to know beyond the file: the reading settings, what the z axis
// measures, the time divisor and the navigation line the driver loaded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kel_geometry/records.hpp"
#include "kel_parsers/lib/z_axis_type.hpp"
#include "segy/settings.hpp"

namespace kel_parsers::segy {

namespace navigation_lines {
struct None {
  bool operator==(const None&) const = default;
};
// Named by the user but not read: the driver loads the line before the import starts.
struct Unparsed {
  std::string path;
  bool operator==(const Unparsed&) const = default;
};
struct Parsed {
  std::vector<kel_geometry::Point> points;
  bool operator==(const Parsed&) const = default;
};
}  // namespace navigation_lines

using NavigationLine =
    std::variant<navigation_lines::None, navigation_lines::Unparsed, navigation_lines::Parsed>;

// How many dimensions the survey has; carried and shown, not read by the imports.
enum class Dimensionality : std::uint8_t { TwoD = 0, ThreeD = 1, FourD = 2 };

std::string_view name_of(Dimensionality dimensionality);

// The import's options. Without options a SEG-Y import uses the default record.
struct SegyImportSettings {
  ZAxisType z_axis_type = ZAxisType::Any;
  Dimensionality dimensionality = Dimensionality::ThreeD;
  // Divides the sample interval into z steps on a temporal axis, in place of 1000.
  std::optional<double> custom_temporal_divisor;
  ::segy::SegySettings general_segy_settings;
  NavigationLine navigation_line = navigation_lines::None{};
  bool operator==(const SegyImportSettings&) const = default;
};

// The validated z-axis choice the builders work with.
struct ZAxisSetting {
  std::optional<double> custom_divisor;
  ZAxisType z_axis_type = ZAxisType::Any;
  bool operator==(const ZAxisSetting&) const = default;
};

// The debug forms write floats with a decimal point or an exponent ("2.0", "1e-7").

// "No", or "Temporal(1000.0)" for a divisor of 1000.
std::string custom_depth_unit_text(const std::optional<double>& custom_temporal_divisor);

// "None", "Unparsed(\"<path>\")" or "Parsed([Point { x: 1.0, y: 2.0, z: 0.0 }, ...])".
std::string debug_text(const NavigationLine& line);

// "ExtendedSegySettings { z_axis_type: Any, dimensionality: ThreeD, custom_depth_unit: No,
// general_segy_settings: SegySettings { ... }, navigation_line: None }"
std::string debug_text(const SegyImportSettings& settings);

}  // namespace kel_parsers::segy
