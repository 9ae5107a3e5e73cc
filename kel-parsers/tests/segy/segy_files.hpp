// SEG-Y files for the import tests, written byte by byte with the file reader's test writer,
// plus the trace-header and binary-header fields that writer leaves at zero.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kel_parsers/segy/import_settings.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "segy/codes.hpp"
#include "segy/segy_file.hpp"
#include "segy_writer.hpp"

namespace kel_parsers::segy::testing {

using ::segy::testing::Bytes;
using ::segy::testing::FileSpec;
using ::segy::testing::TraceSpec;

// Trace-header fields that place a trace vertically and type it.
struct TraceExtras {
  std::int16_t coordinate_scalar = 0;
  std::int16_t elevation_scalar = 0;
  std::int32_t receiver_datum_elevation = 0;
  std::uint16_t uphole_time_receiver = 0;
  ::segy::TraceIdentifierCode trace_id = ::segy::TraceIdentifierCode::Unknown;
};

struct SegyFixture {
  FileSpec file;
  // One per trace, or empty for all zero.
  std::vector<TraceExtras> extras;
  ::segy::MeasurementSystem unit = ::segy::MeasurementSystem::Unspecified;
};

Bytes write_fixture(const SegyFixture& fixture);

// Inlines first_inline.. and crosslines first_xline.. on a world grid: crossline steps move x by
// 10, inline steps move y by 20, from (1000, 2000); sample k of trace t holds t + k / 4.
std::vector<TraceSpec> survey(std::int32_t first_inline, std::int32_t inlines,
                              std::int32_t first_xline, std::int32_t xlines, std::size_t samples);

// Default options but for the z axis and the temporal divisor.
inline SegyImportSettings options_for(ZAxisType axis, std::optional<double> divisor = {}) {
  SegyImportSettings options;
  options.z_axis_type = axis;
  options.custom_temporal_divisor = divisor;
  return options;
}

// Default options with a navigation line.
inline SegyImportSettings options_with(NavigationLine line) {
  SegyImportSettings options;
  options.navigation_line = std::move(line);
  return options;
}

// The fixture opened from memory; a failure to open is a test failure.
::segy::SegyFile open_fixture(const SegyFixture& fixture,
                              const ::segy::SegySettings& settings = {});

// A folder that holds the files a test writes and is removed with it.
class SegyFolder {
 public:
  SegyFolder();
  std::string write(const std::string& name, const Bytes& bytes) const;
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  kel_testing::TemporaryDirectory folder_;
};

}  // namespace kel_parsers::segy::testing
