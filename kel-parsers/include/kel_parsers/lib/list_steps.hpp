// Small list-building steps several readers share; none keeps its inputs.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kel_geometry/attributes.hpp"
#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/lib/file_header.hpp"

namespace kel_parsers {

// The header attribute of a bare key and value; value_kind is the value's own case number.
HeaderAttribute copy_with_tag(kel_geometry::Attribute attribute);

// For every run of `window` consecutive points (window at least 2), its first two points:
// n points give n - window + 1 pairs, fewer than `window` none.
std::vector<std::pair<kel_geometry::Point, kel_geometry::Point>> point_windows(
    const std::vector<kel_geometry::Point>& points, std::size_t window = 2);

// For each vertex index k in [start, end): (first_id + k - start, the length along the line from
// its first vertex to vertex k, or to its last vertex when k lies beyond it).
std::vector<std::pair<std::uint64_t, double>> cumulative_navline_lengths(
    const std::vector<kel_geometry::Point>& line, std::uint64_t start, std::uint64_t end,
    std::uint64_t first_id);

// Per GOCAD storage-type name: false for exactly "Short" and "Long", true otherwise.
std::vector<bool> flag_non_integer_types(const std::vector<std::string>& storage_types);

// One header property per name (as many as the shorter list): Float64 where the flag is set,
// Int64 where not; on points.
std::vector<HeaderProperty> collect_slice_range(const std::vector<std::string>& names,
                                                const std::vector<bool>& non_integer);

// The texts in order, each checked to be UTF-8; the first that is not fails with "Invalid utf8
// string".
[[nodiscard]] std::expected<std::vector<std::string>, kel_geometry::ErrorReport> bytes_to_strings(
    std::vector<std::string> texts);

}  // namespace kel_parsers
