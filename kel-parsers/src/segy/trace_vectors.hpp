// The steps the point-set and line imports share once their part exists: the positions as
// points, moved by the origin offset, and each trace's samples as one vector value.
#pragma once

#include <fmt/format.h>

#include <expected>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_parsers/segy/segy_points.hpp"
#include "kel_parsers/segy/trace_placement.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy::detail {

inline std::expected<void, kel_geometry::ErrorReport> push_positions(
    kel_geometry::GeometryCollection& collection, TracePositions& positions,
    const std::optional<OriginOffset>& offset) {
  for (std::size_t i = 0, n = positions.size(); i < n; ++i) {
    kel_geometry::Point p = positions.next();
    if (offset) p = {p.x + (*offset)[0], p.y + (*offset)[1], p.z + (*offset)[2]};
    if (auto pushed = collection.push_point(p); !pushed) {
      return std::unexpected(std::move(pushed.error()));
    }
  }
  return {};
}

// `traces` yields trace pointers or references in the order their values belong to the points.
template <typename Traces>
std::expected<void, kel_geometry::ErrorReport> push_trace_vectors(
    kel_geometry::GeometryCollection& collection, const ::segy::SegyFile& segy,
    const Traces& traces, std::string_view file_type) {
  std::size_t number = 0;
  // Traces mostly come in file order: one window serves many of them.
  ::segy::ReadWindow window = segy.read_window();
  for (const auto& entry : traces) {
    ++number;
    const ::segy::Trace& trace = [&]() -> const ::segy::Trace& {
      if constexpr (std::is_pointer_v<std::decay_t<decltype(entry)>>) {
        return *entry;
      } else {
        return entry;
      }
    }();
    auto samples = segy.trace_data(trace, window);
    if (!samples) {
      return std::unexpected(report_from_parser_error(parser_errors::InvalidGeometry{
          std::string(file_type),
          fmt::format("Trace no.{} contains invalid data:{}", number, samples.error().message())}));
    }
    auto added = collection.add_property_value(
        0, kel_geometry::PropertyValue(std::optional<std::vector<float>>(std::move(*samples))));
    if (!added) return std::unexpected(std::move(added.error()));
  }
  return {};
}

}  // namespace kel_parsers::segy::detail
