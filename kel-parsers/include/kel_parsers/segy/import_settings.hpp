// What a SEG-Y import needs to know beyond the file: the reading settings, what the z axis
// measures, the time divisor and the navigation line the driver loaded.
#pragma once

#include <optional>
#include <string>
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

// The import's options. Without options a SEG-Y import uses the default record.
struct SegyImportSettings {
  ZAxisType z_axis_type = ZAxisType::Any;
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

// "None", "Unparsed(\"<path>\")" or "Parsed(<n> points)".
std::string debug_text(const NavigationLine& line);

// "SegyImportSettings { z_axis_type: Any, custom_depth_unit: No, ... }"
std::string debug_text(const SegyImportSettings& settings);

}  // namespace kel_parsers::segy
