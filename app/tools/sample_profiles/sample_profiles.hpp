// A folder of profile shapefiles, written through GDAL, for the demo, the acceptance test and
// the benchmark: per profile a location file with its position line, horizon, fault and misc
// section lines, attributes on every feature and an exaggeration attribute.
//
// Files are named for the masks "L_", "H_", "F_" and "M_" (prefixes, no suffixes); each
// location feature also carries its profile name in NAME and its vertical exaggeration in VEX.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace quenby::samples {

struct SampleFolderOptions {
  std::size_t profiles = 4;
  // Vertices of every section line; the position line has four.
  std::size_t vertices_per_line = 40;
  std::size_t horizons_per_profile = 2;
  bool faults = true;
  bool misc = true;
};

struct SampleProfile {
  std::size_t index = 0;  // position in the written folder
  std::string name;
  double exaggeration = 1.0;
  std::size_t horizon_lines = 0;
  std::size_t fault_lines = 0;
  std::size_t misc_lines = 0;
};

// Writes into `folder` (created when missing); the error names the file and GDAL's message.
[[nodiscard]] std::expected<std::vector<SampleProfile>, std::string> write_sample_profiles(
    const std::filesystem::path& folder, const SampleFolderOptions& options = {});

// The horizontal length of every sample position line, in map units.
[[nodiscard]] double sample_position_line_length();

// The depth (section y) at which horizon `horizon` of the profile starts, at distance 0.
[[nodiscard]] double sample_horizon_start_depth(const SampleProfile& profile, std::size_t horizon);

}  // namespace quenby::samples
