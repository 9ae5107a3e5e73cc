// Where a trace lies, how far apart its samples are along z, and the translation that moves a
// point set or line onto the origin the user gave.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/segy/import_settings.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy {

// A SEG-Y scalar: positive multiplies, negative divides, zero means 1.
double scalar_factor(std::int16_t scalar);

// 3.28084 for feet, else 1.
double feet_divisor(::segy::MeasurementSystem unit);

// What a temporal axis divides sample intervals and times by: the custom divisor, else 1000
// (milliseconds and microseconds to seconds and milliseconds).
double temporal_divisor(const ZAxisSetting& z_axis);

// The length of one step of the trace's stored coordinates, in metres (or the file's own unit
// where it names none): the scalar's factor, through feet where the file gives feet.
double coordinate_unit(const ::segy::Trace& trace, const ::segy::BinHeader& bin_header);

// The trace's horizontal position from its ensemble coordinates, in metres.
std::array<double, 2> trace_horizontal_position(const ::segy::Trace& trace,
                                                const ::segy::BinHeader& bin_header);

// The trace's position from its own header: a time on a temporal axis, else a datum elevation.
kel_geometry::Point trace_position(const ::segy::Trace& trace, const ::segy::SegyFile& segy,
                                   const ZAxisSetting& z_axis);

// The signed z distance between neighbouring samples of the file (not of the kept samples).
double trace_z_step(const ::segy::SegyFile& segy, const ::segy::SegySettings& settings,
                    const ZAxisSetting& z_axis);

using OriginOffset = std::array<double, 3>;

// The translation that puts the first trace (or the first point of a navigation line of two or
// more points) on the settings' origin; none without an origin. Fails with InvalidGeometry of
// file type "SEGY 2D" when there is no trace or the first trace's type contradicts the z axis.
[[nodiscard]] std::expected<std::optional<OriginOffset>, kel_geometry::ErrorReport> origin_offset(
    const ::segy::SegyFile& segy, const ::segy::SegySettings& settings, const ZAxisSetting& z_axis,
    std::span<const kel_geometry::Point> navigation_points);

}  // namespace kel_parsers::segy
