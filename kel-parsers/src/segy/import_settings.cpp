// Debug form of the SEG-Y import options, for the import's trace events.
#include "kel_parsers/segy/import_settings.hpp"

#include <fmt/format.h>

#include <type_traits>

#include "kel_helper/float_text.hpp"

namespace kel_parsers::segy {

std::string debug_text(const NavigationLine& line) {
  return std::visit(
      [](const auto& l) -> std::string {
        using L = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<L, navigation_lines::None>) {
          return "None";
        } else if constexpr (std::is_same_v<L, navigation_lines::Unparsed>) {
          return fmt::format("Unparsed({:?})", l.path);
        } else {
          return fmt::format("Parsed({} points)", l.points.size());
        }
      },
      line);
}

std::string debug_text(const SegyImportSettings& settings) {
  const std::string depth_unit =
      settings.custom_temporal_divisor
          ? fmt::format("Temporal({})", kel_helper::float_text(*settings.custom_temporal_divisor))
          : std::string("No");
  return fmt::format(
      "SegyImportSettings {{ z_axis_type: {}, custom_depth_unit: {}, general_segy_settings: {}, "
      "navigation_line: {} }}",
      name_of(settings.z_axis_type), depth_unit, settings.general_segy_settings.debug_text(),
      debug_text(settings.navigation_line));
}

}  // namespace kel_parsers::segy
