// Trace positions, the sample step along z and the origin offset of point sets and lines.
#include "kel_parsers/segy/trace_placement.hpp"

#include <fmt/format.h>

#include "kel_parsers/lib/parser_error.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::ErrorReport;
using ::segy::TraceIdentifierCode;

// A divisor: lengths in feet over this give metres, so 328.084 feet become 100.
constexpr double kFeetPerMetre = 3.28084;
constexpr double kMillisecondsPerSecond = 1000.0;

ErrorReport invalid_2d_geometry(std::string message) {
  return report_from_parser_error(parser_errors::InvalidGeometry{"SEGY 2D", std::move(message)});
}

// Codes not listed count as not time, so origin_offset lets them through on a spatial axis.
bool is_time_trace(TraceIdentifierCode code) {
  switch (code) {
    case TraceIdentifierCode::TimeDomainSeismic:
    case TraceIdentifierCode::TimeBreak:
    case TraceIdentifierCode::Timing:
    case TraceIdentifierCode::TimeVelocityPairs:
    case TraceIdentifierCode::TimeDepthPairs:
      return true;
    default:
      return false;
  }
}

}  // namespace

double temporal_divisor(const ZAxisSetting& z_axis) {
  return z_axis.custom_divisor.value_or(kMillisecondsPerSecond);
}

// The SEG-Y convention: a positive scalar multiplies, a negative one divides, and 0 leaves values
// unscaled. The minus in the last line keeps the factor positive: -100 gives 0.01.
double scalar_factor(std::int16_t scalar) {
  if (scalar == 0) return 1.0;
  if (scalar > 0) return scalar;
  return -1.0 / scalar;
}

double feet_divisor(::segy::MeasurementSystem unit) {
  return unit == ::segy::MeasurementSystem::Feet ? kFeetPerMetre : 1.0;
}

// The scalar is each trace's own while the measurement system is the file's, so the unit can
// differ between traces. A scalar of -100 in feet gives 0.01 / 3.28084, about 0.003048.
double coordinate_unit(const ::segy::Trace& trace, const ::segy::BinHeader& bin_header) {
  return scalar_factor(trace.coordinate_scalar) / feet_divisor(bin_header.measurement_system);
}

// SurveyPoints::point repeats this product and subtracts an anchor computed here, so the two
// formulas must change together.
std::array<double, 2> trace_horizontal_position(const ::segy::Trace& trace,
                                                const ::segy::BinHeader& bin_header) {
  const double c = coordinate_unit(trace, bin_header);
  return {c * trace.x_ensemble, c * trace.y_ensemble};
}

kel_geometry::Point trace_position(const ::segy::Trace& trace, const ::segy::SegyFile& segy,
                                   const ZAxisSetting& z_axis) {
  const auto [x, y] = trace_horizontal_position(trace, segy.bin_header());
  const double e = scalar_factor(trace.elevation_scalar);
  // The elevation scalar applies to times as well as heights. Times are negated so that later lies
  // lower: 50 at a scalar of 1 and a divisor of 1000 gives -0.05. Elevations keep their sign.
  const double z = z_axis.z_axis_type == ZAxisType::Temporal
                       ? (e / -temporal_divisor(z_axis)) * trace.uphole_time_receiver
                       : (e / feet_divisor(segy.bin_header().measurement_system)) *
                             trace.receiver_datum_elevation;
  return {x, y, z};
}

double trace_z_step(const ::segy::SegyFile& segy, const ::segy::SegySettings& settings,
                    const ZAxisSetting& z_axis) {
  const ::segy::BinHeader& bin = segy.bin_header();
  // An override wins over the header, and a header interval of 0 counts as 1, so that the samples
  // don't all fall on one z.
  const double interval = settings.override_sample_interval().value_or(
      bin.sample_interval != 0 ? static_cast<double>(bin.sample_interval) : 1.0);
  if (z_axis.z_axis_type == ZAxisType::Spatial) {
    const auto unit = settings.override_trace_depth_units().value_or(bin.measurement_system);
    // Negative because samples run downwards: an interval of 10 in feet gives about -3.048.
    return interval / -feet_divisor(unit);
  }
  return interval / -temporal_divisor(z_axis);
}

std::expected<std::optional<OriginOffset>, ErrorReport> origin_offset(
    const ::segy::SegyFile& segy, const ::segy::SegySettings& settings, const ZAxisSetting& z_axis,
    std::span<const kel_geometry::Point> navigation_points) {
  const auto origin = settings.origin();
  // Returning before the checks below keeps a file with no origin set from being refused for its
  // traces or its axis.
  if (!origin) return std::nullopt;
  const ::segy::Trace* first = segy.trace(0);
  if (first == nullptr) {
    return std::unexpected(
        invalid_2d_geometry("2D SEGY with offset cannot be parsed if there are no traces"));
  }
  // The first trace's code stands for the whole file; later traces aren't looked at.
  const TraceIdentifierCode code = first->trace_identification_code;
  if (is_time_trace(code) && z_axis.z_axis_type == ZAxisType::Spatial) {
    return std::unexpected(invalid_2d_geometry(
        fmt::format("Trace with a type of ({}) cannot have an offset when working with a spatial "
                    "z-axis.",
                    ::segy::name(code))));
  }
  if (code == TraceIdentifierCode::DepthDomainSeismic &&
      z_axis.z_axis_type == ZAxisType::Temporal) {
    return std::unexpected(invalid_2d_geometry(
        fmt::format("Trace with a type of ({}) cannot have an offset when working with a "
                    "temporal z-axis.",
                    ::segy::name(code))));
  }
  // With fewer than two navigation points the first trace's own position is the reference.
  // push_positions adds the offset to every point, which carries the reference onto the origin:
  // from x 100 to an origin at 250, all move by 150.
  const kel_geometry::Point reference = navigation_points.size() >= 2
                                            ? navigation_points.front()
                                            : trace_position(*first, segy, z_axis);
  return OriginOffset{(*origin)[0] - reference.x, (*origin)[1] - reference.y,
                      (*origin)[2] - reference.z};
}

}  // namespace kel_parsers::segy
