// The set-up every SEG-Y import shares: opening the file with the user's settings, checking the
// z-axis choice, converting the user's coordinates into the model's units and the metadata
// attributes every SEG-Y feature carries.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kel_geometry/attributes.hpp"
#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_kinds.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/segy/import_settings.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy {

// An opened file with everything the builders read besides it.
struct SegyImport {
  std::string path;
  // The reading settings with origin and axis overrides in the model's units.
  ::segy::SegySettings settings;
  ::segy::SegyFile segy;
  ZAxisSetting z_axis;
  // The navigation line in the model's units; empty without one.
  std::vector<kel_geometry::Point> navigation_points;
  // What the voxet's layers may hold in memory at once (VoxetLayers); without it, what the memory
  // available when they are read allows (default_voxet_band_bytes).
  std::optional<std::size_t> voxet_band_bytes = std::nullopt;
};

// Fails with InvalidFile when the joined path is not UTF-8 or the file is no regular file inside
// the folder (open_file_in_folder, whose descriptor the library then reads), with the reader's
// SegyError when the file cannot be read as SEG-Y, with IncompatibleZAxis for a temporal divisor
// on a spatial axis and when the navigation line was named but not loaded.
[[nodiscard]] std::expected<SegyImport, kel_geometry::ErrorReport> open_segy_import(
    std::filesystem::path folder, const std::string& file_name, SegyImportSettings options);

[[nodiscard]] std::expected<ZAxisSetting, kel_geometry::ErrorReport> check_z_axis_setting(
    const SegyImportSettings& options);

// The divisors that turn file units into model units: horizontally feet into metres, vertically
// also milliseconds (or the custom unit) into seconds with the time axis pointing down.
double horizontal_unit_divisor(const ::segy::BinHeader& bin_header,
                               const ::segy::SegySettings& settings);
double vertical_unit_divisor(const ::segy::BinHeader& bin_header,
                             const ::segy::SegySettings& settings, const ZAxisSetting& z_axis);

// Divides the origin, the axis overrides and the navigation line by the unit divisors.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> apply_segy_z_axis_settings(
    SegyImportSettings& options, const ::segy::SegyFile& segy);

// Text header, binary header, settings, tape label when there is one, extended text headers.
[[nodiscard]] std::expected<kel_geometry::AttributeList, kel_geometry::ErrorReport>
segy_metadata_attributes(const ::segy::SegyFile& segy, const ::segy::SegySettings& settings);

// What a collection of the file opens with: the file's path as its name, the attributes and the
// z axis of the import. The origin is left at zero for the grid, which knows its own, to set.
kel_geometry::GeometryDescription collection_description(const SegyImport& import,
                                                         kel_geometry::AttributeList attributes);

}  // namespace kel_parsers::segy
