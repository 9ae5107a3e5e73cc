// Loading a profile's position line from its location file.
#include "kel_parsers/gdal_based/position_line.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/gdal_based/geometry_points.hpp"
#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/gdal_based/layer_reading.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::gdal_based {

namespace {
using kel_geometry::ErrorReport;

// Reads one multi-line feature from a location file and turns its vertices into a line whose
// entries carry the distance travelled so far. load_position_line wraps load, which opens the
// dataset, checks it, picks the feature and hands its chained points to build_position_line. The
// section placement then works on the neighbouring pairs from position_windows. Those pairs point
// into the line's own segments, so the line must outlive them and its segments must not be resized
// meanwhile.
std::expected<PositionLine, kel_geometry::ErrorReport> load(const std::string& path,
                                                            std::uint64_t feature_idx) {
  auto dataset = open_vector_dataset(path);
  if (!dataset) return std::unexpected(std::move(dataset.error()));
  if (GDALDatasetGetLayerCount(dataset->get()) != 1) {
    return std::unexpected(
        ErrorReport::message("Invalid layer count for the passed position line"));
  }
  auto layer = dataset_layer(*dataset, 0);
  if (!layer) return std::unexpected(std::move(layer.error()));
  // The 1 forces a count even where the layer must be scanned for it. The result only chooses the
  // error message when the feature is missing.
  const GIntBig count = OGR_L_GetFeatureCount(*layer, 1);

  // The index is the feature id, so records marked deleted before it do not move it.
  Feature feature;
  // GDAL's ids are signed, so a larger index would turn negative in the cast. It skips the read
  // instead, leaves the feature empty and ends in the errors below.
  if (feature_idx <= static_cast<std::uint64_t>(std::numeric_limits<GIntBig>::max())) {
    auto read =
        layer_whole_feature(*layer, static_cast<GIntBig>(feature_idx), dataset_file_name(*dataset));
    if (!read) return std::unexpected(std::move(read.error()));
    feature = std::move(*read);
  }
  if (!feature) {
    // With features 0, 2 and 3 the count is 3: index 7 reports the count, index 1 the missing
    // feature, and index 3 was already found.
    if (feature_idx >= static_cast<std::uint64_t>(count)) {
      return std::unexpected(
          ErrorReport::message("Invalid feature count for the passed position line"));
    }
    return std::unexpected(ErrorReport::message(
        fmt::format("The passed position line has no feature {}", feature_idx)));
  }

  const GdalGeometryKind kind = geometry_kind_of(feature.get());
  if (kind != GdalGeometryKind::MultiLine) {
    return std::unexpected(ErrorReport::message(fmt::format(
        "The position line needs to contain exactly one postion line geometry. Got a {} instead",
        name_of(kind))));
  }
  auto attributes = feature_attributes(feature.get());
  if (!attributes) return std::unexpected(std::move(attributes.error()));
  const std::vector<kel_geometry::Point> points =
      collect_chained_points(OGR_F_GetGeometryRef(feature.get()));
  if (points.empty()) {
    return std::unexpected(
        ErrorReport::message("Position line contains no points, but must exist."));
  }
  PositionLine line = build_position_line(points);
  line.attributes = std::move(*attributes);
  return line;
}
}  // namespace

double total_length(const PositionLine& line) {
  return line.segments.empty() ? 0.0 : line.segments.back().acc_length;
}

// Makes one entry per point, not per stretch, each adding its distance from the point before:
// (0,0), (3,4), (3,10) accumulate 0, 5 and 11. A repeated point repeats the distance.
PositionLine build_position_line(const std::vector<kel_geometry::Point>& points) {
  PositionLine line;
  line.segments.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    double acc = 0.0;
    if (i > 0) {
      const double dx = points[i].x - points[i - 1].x;
      const double dy = points[i].y - points[i - 1].y;
      acc = line.segments.back().acc_length + std::sqrt(dx * dx + dy * dy);
    }
    line.segments.push_back({points[i].x, points[i].y, acc});
  }
  return line;
}

// Entries n give n - 1 windows, and fewer than two give none.
std::vector<PositionWindow> position_windows(const PositionLine& line) {
  std::vector<PositionWindow> windows;
  if (line.segments.size() < 2) return windows;
  windows.reserve(line.segments.size() - 1);
  for (std::size_t j = 0; j + 1 < line.segments.size(); ++j) {
    windows.push_back({&line.segments[j], &line.segments[j + 1]});
  }
  return windows;
}

// Every early return of load passes through trace_failure here, so load itself reports nothing to
// the trace.
std::expected<PositionLine, kel_geometry::ErrorReport> load_position_line(
    const std::string& position_line_file, std::uint64_t feature_idx) {
  kel_helper::tracing::Span span("load_position_line");
  kel_helper::tracing::event(kel_helper::tracing::Level::debug, profiles_trace_target,
                             "position_line_file={} feature_idx={}", position_line_file,
                             feature_idx);
  return trace_failure(profiles_trace_target, load(position_line_file, feature_idx));
}

}  // namespace kel_parsers::gdal_based
