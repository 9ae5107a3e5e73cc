// List-building steps shared by the readers.
#include "kel_parsers/lib/list_steps.hpp"

#include <algorithm>
#include <cmath>

#include "kel_parsers/lib/utf8.hpp"

namespace kel_parsers {

// Small, independent steps that turn vectors of points, names and types into the lists readers
// need. Attributes gain a tag for the alternative their value holds, and points become segments or
// running lengths along a line. Storage type names become flags, which are then paired with
// property names to choose between Float64 and Int64. Texts pass through unchanged once all of
// them prove to be valid UTF-8.
HeaderAttribute copy_with_tag(kel_geometry::Attribute attribute) {
  const auto kind = static_cast<std::uint8_t>(attribute.second.index());
  return HeaderAttribute{std::move(attribute.first), std::move(attribute.second), kind};
}

std::vector<std::pair<kel_geometry::Point, kel_geometry::Point>> point_windows(
    const std::vector<kel_geometry::Point>& points, std::size_t window) {
  std::vector<std::pair<kel_geometry::Point, kel_geometry::Point>> pairs;
  // A pair needs two points, so windows of 0 and 1 count as 2.
  const std::size_t length = std::max<std::size_t>(window, 2);
  if (points.size() < length) return pairs;
  pairs.reserve(points.size() - length + 1);
  for (std::size_t i = 0; i + length <= points.size(); ++i) {
    // Only the first two points of each window are kept: 5 points with window 3 give the pairs
    // 0-1, 1-2 and 2-3.
    pairs.emplace_back(points[i], points[i + 1]);
  }
  return pairs;
}

std::vector<std::pair<std::uint64_t, double>> cumulative_navline_lengths(
    const std::vector<kel_geometry::Point>& line, std::uint64_t start, std::uint64_t end,
    std::uint64_t first_id) {
  std::vector<std::pair<std::uint64_t, double>> lengths;
  if (end <= start) return lengths;
  // Lengths up to every vertex; indices beyond the line share the full length.
  std::vector<double> along(line.empty() ? 1 : line.size(), 0.0);
  for (std::size_t i = 1; i < line.size(); ++i) {
    const double dx = line[i].x - line[i - 1].x;
    const double dy = line[i].y - line[i - 1].y;
    const double dz = line[i].z - line[i - 1].z;
    along[i] = along[i - 1] + std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  // The range may be far longer than the line, so the reservation is capped and a huge end does
  // not claim its memory up front.
  lengths.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(end - start, along.size() + 1024)));
  for (std::uint64_t k = start; k < end; ++k) {
    const std::size_t vertex =
        static_cast<std::size_t>(std::min<std::uint64_t>(k, along.size() - 1));
    // For a line with lengths 0, 5 and 17, start 1, end 4 and first_id 10 give (10, 5), (11, 17)
    // and (12, 17).
    lengths.emplace_back(first_id + (k - start), along[vertex]);
  }
  return lengths;
}

std::vector<bool> flag_non_integer_types(const std::vector<std::string>& storage_types) {
  std::vector<bool> flags;
  flags.reserve(storage_types.size());
  for (const auto& name : storage_types) flags.push_back(name != "Short" && name != "Long");
  return flags;
}

std::vector<HeaderProperty> collect_slice_range(const std::vector<std::string>& names,
                                                const std::vector<bool>& non_integer) {
  // Where the lists differ in length, the surplus of the longer one is dropped.
  const std::size_t n = std::min(names.size(), non_integer.size());
  std::vector<HeaderProperty> properties;
  properties.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    properties.push_back(HeaderProperty{
        names[i], non_integer[i] ? PropertyType::Float64 : PropertyType::Int64, false});
  }
  return properties;
}

std::expected<std::vector<std::string>, kel_geometry::ErrorReport> bytes_to_strings(
    std::vector<std::string> texts) {
  for (const auto& text : texts) {
    if (!is_valid_utf8(text)) {
      return std::unexpected(kel_geometry::ErrorReport::message("Invalid utf8 string"));
    }
  }
  return texts;
}

}  // namespace kel_parsers
