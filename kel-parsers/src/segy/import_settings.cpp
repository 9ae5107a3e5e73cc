// Debug forms of the SEG-Y import options, for the import's trace events and messages.
#include "kel_parsers/segy/import_settings.hpp"

#include <fmt/format.h>

#include <array>
#include <type_traits>

#include "segy/debug_float.hpp"

namespace kel_parsers::segy {
namespace {

std::string point_text(const kel_geometry::Point& p) {
  return fmt::format("Point {{ x: {}, y: {}, z: {} }}", ::segy::debug_double(p.x),
                     ::segy::debug_double(p.y), ::segy::debug_double(p.z));
}

}  // namespace

std::string_view name_of(Dimensionality dimensionality) {
  // Indexed by the enumerator's numeric value without a range check, so the names must keep the
  // enumerators' order and a new enumerator needs its entry here.
  static constexpr std::array<std::string_view, 3> names = {"TwoD", "ThreeD", "FourD"};
  return names[static_cast<std::size_t>(dimensionality)];
}

std::string custom_depth_unit_text(const std::optional<double>& custom_temporal_divisor) {
  if (!custom_temporal_divisor) return "No";
  return fmt::format("Temporal({})", ::segy::debug_double(*custom_temporal_divisor));
}

std::string debug_text(const NavigationLine& line) {
  // The lambda is instantiated once per alternative, and std::visit needs the same return type
  // from each; the explicit std::string turns the bare literal of the first branch into one.
  return std::visit(
      [](const auto& l) -> std::string {
        using L = std::decay_t<decltype(l)>;
        if constexpr (std::is_same_v<L, navigation_lines::None>) {
          return "None";
        } else if constexpr (std::is_same_v<L, navigation_lines::Unparsed>) {
          // The debug format quotes and escapes a string, so odd characters in a path stay
          // visible.
          return fmt::format("Unparsed({:?})", l.path);
        } else {
          // Takes whatever alternative is left, so one added to the variant must have points or
          // get its own branch above. No points gives "Parsed([])".
          std::string text = "Parsed([";
          for (std::size_t i = 0; i < l.points.size(); ++i) {
            if (i != 0) text += ", ";
            text += point_text(l.points[i]);
          }
          return text + "])";
        }
      },
      line);
}

// Arguments fill the placeholders by position, so a field added or moved in the format string
// needs the same change in the argument list; swapped texts would still compile. Doubled braces
// print as single ones.
std::string debug_text(const SegyImportSettings& settings) {
  return fmt::format(
      "ExtendedSegySettings {{ z_axis_type: {}, dimensionality: {}, custom_depth_unit: {}, "
      "general_segy_settings: {}, navigation_line: {} }}",
      name_of(settings.z_axis_type), name_of(settings.dimensionality),
      custom_depth_unit_text(settings.custom_temporal_divisor),
      settings.general_segy_settings.debug_text(), debug_text(settings.navigation_line));
}

}  // namespace kel_parsers::segy
