// A profile's position line: its vertices in map coordinates with their distance along the line.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "kel_geometry/attributes.hpp"
#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"

namespace kel_parsers::gdal_based {

struct PositionLineSegment {
  double x = 0.0;
  double y = 0.0;
  // Planar length from the first vertex; 0 there, never decreasing.
  double acc_length = 0.0;
  bool operator==(const PositionLineSegment&) const = default;
};

struct PositionLine {
  std::vector<PositionLineSegment> segments;
  // The location feature's fields; the profile import takes them for the position-line part.
  kel_geometry::AttributeList attributes;
};

// Two consecutive vertices of a position line; valid while the line lives.
struct PositionWindow {
  const PositionLineSegment* start = nullptr;
  const PositionLineSegment* end = nullptr;
};

// The acc_length of the last vertex; 0 for a line without vertices.
double total_length(const PositionLine& line);

// The line through `points` in order; z is ignored and repeated vertices are kept.
PositionLine build_position_line(const std::vector<kel_geometry::Point>& points);

// One window per pair of consecutive vertices, in line order; none for fewer than two vertices.
std::vector<PositionWindow> position_windows(const PositionLine& line);

// Loads the line feature with the feature id `feature_idx` (for shapefiles the record number,
// which records marked deleted do not shift) from the only layer of the location file.
[[nodiscard]] std::expected<PositionLine, kel_geometry::ErrorReport> load_position_line(
    const std::string& position_line_file, std::uint64_t feature_idx);

}  // namespace kel_parsers::gdal_based
