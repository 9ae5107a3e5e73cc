// Building the SEG-Y readers' settings and loading their navigation line.
#include "kel_api/driver/segy_settings.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <kel_geometry/subdivided_geometry.hpp>
#include <kel_parsers/lib/chosen_file.hpp>
#include <kel_parsers/lib/utf8.hpp>
#include <type_traits>

#include "kel_api/driver/navigation_readers.hpp"

namespace kel3_api {
namespace {

using kel_geometry::ErrorReport;

}  // namespace

// Turns a request's SEG-Y options into reader settings and resolves the navigation line they may
// name. The line starts as a path, is read by a reader chosen from the file's extension, and ends
// as a list of points stored back in the same settings. Conversion to the reader's own record
// comes last, since it moves the line out of the settings.
std::expected<std::vector<kel_geometry::Point>, ErrorReport> navigation_points(
    const kel_geometry::SubdividedGeometry& geometry) {
  if (geometry.parts.empty()) {
    return std::unexpected(ErrorReport::message("Empty geometry selected for navigation line."));
  }
  // The first part decides alone; further parts of the geometry are ignored, even if the first is
  // of an unsupported kind.
  const auto& first = geometry.parts.front().kind;
  if (const auto* points = std::get_if<kel_geometry::PointSet>(&first)) return points->points;
  if (const auto* line = std::get_if<kel_geometry::MultiLine>(&first)) {
    auto strings = kel_geometry::multiline_to_linestrings(*line);
    if (!strings) return std::unexpected(std::move(strings.error()));
    std::vector<kel_geometry::Point> joined;
    // The strings are appended in order into one run of points, so the breaks between them are
    // lost. Strings of 3 and 2 points give one line of 5, and a point shared by two neighbours
    // appears twice.
    for (auto& string : *strings) joined.insert(joined.end(), string.begin(), string.end());
    return joined;
  }
  return std::unexpected(ErrorReport::message("Unsupported geometry selected as navigation line."));
}

std::string debug_text(const ExtendedSegySettings& settings) {
  // The reader prints the same record in its "Options" event.
  return kel_parsers::segy::debug_text(to_segy_import_settings(settings));
}

kel_parsers::segy::SegyImportSettings to_segy_import_settings(ExtendedSegySettings settings) {
  kel_parsers::segy::SegyImportSettings imported;
  imported.z_axis_type = settings.z_axis_type;
  imported.dimensionality = settings.dimensionality;
  // The divisor is set just for a temporal unit; otherwise it keeps the default of the new record.
  if (const auto* temporal =
          std::get_if<custom_depth_units::Temporal>(&settings.custom_depth_unit)) {
    imported.custom_temporal_divisor = temporal->factor;
  }
  imported.general_segy_settings = std::move(settings.general_segy_settings);
  imported.navigation_line = std::move(settings.navigation_line);
  return imported;
}

std::expected<ExtendedSegySettings, ErrorReport> to_extended_segy_settings(
    const std::optional<SegyImportOptions>& segy, kel_parsers::ZAxisType z_axis) {
  if (!segy) return ExtendedSegySettings{};
  ExtendedSegySettings settings;
  // Values other than 2, 3 and 4 are an error, so a wrong number is reported before any file is
  // read.
  switch (segy->dimensionality) {
    case 2:
      settings.dimensionality = SegyDimensionality::TwoD;
      break;
    case 3:
      settings.dimensionality = SegyDimensionality::ThreeD;
      break;
    case 4:
      settings.dimensionality = SegyDimensionality::FourD;
      break;
    default:
      return std::unexpected(ErrorReport::message("Unsupported SEGY dimensionality."));
  }
  // Stores the path as text; nothing is opened until `load_navigation_line` runs.
  if (segy->navigation_file) {
    settings.navigation_line = navigation_lines::Unparsed{*segy->navigation_file};
  }
  if (segy->custom_depth_factor) {
    settings.custom_depth_unit = custom_depth_units::Temporal{*segy->custom_depth_factor};
  }
  settings.general_segy_settings = segy->settings;
  settings.z_axis_type = z_axis;
  return settings;
}

std::expected<void, ErrorReport> load_navigation_line(ExtendedSegySettings& settings) {
  const auto* unparsed = std::get_if<navigation_lines::Unparsed>(&settings.navigation_line);
  // No line, or one already parsed, is left alone, so calling this a second time does no harm.
  if (!unparsed) return {};

  const std::filesystem::path path(unparsed->path);
  // extension() keeps the dot and is empty for "navline" and ".ts"; "navline." gives ".".
  const std::string extension = path.extension().string();
  if (extension.empty() || !kel_parsers::is_valid_utf8(extension)) {
    return std::unexpected(ErrorReport::message(fmt::format(
        "File format for navigation line ({}) could not be determined.", unparsed->path)));
  }
  // Dropping the dot matches the table's spelling: "well.pl" gives ".pl", then "pl", then the
  // GOCAD reader. A bare "." becomes an empty text, which matches no entry. The extension is at
  // least one character here, so `substr(1)` cannot throw.
  const NavigationReader reader = navigation_reader_for(std::string_view(extension).substr(1));
  if (!reader) {
    return std::unexpected(ErrorReport::message(
        "Navigation file must be in the Gocad, Shapefile, X3dom or Ifc format."));
  }
  // Read where it really lives; its name as chosen says which reader reads it.
  auto chosen = kel_parsers::follow_chosen_file(path);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  const std::string file_name = chosen->filename().string();
  // Checked again on the resolved path, because following the chosen file can end at a different
  // name.
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      !kel_parsers::is_valid_utf8(file_name)) {
    return std::unexpected(ErrorReport::message("Invalid navigation file."));
  }

  auto geometry = reader(chosen->parent_path(), file_name);
  if (!geometry) return std::unexpected(std::move(geometry.error()));
  auto points = navigation_points(*geometry);
  if (!points) return std::unexpected(std::move(points.error()));
  // Replaces the alternative that `unparsed` points into, so that pointer must not be used after
  // this. On the error paths above the settings keep the original path.
  settings.navigation_line = navigation_lines::Parsed{std::move(*points)};
  return {};
}

}  // namespace kel3_api
