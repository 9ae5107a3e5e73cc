// The line import: one vertex per trace in file order, joined by segments.
#include "kel_parsers/segy/segy_line.hpp"

#include "kel_parsers/segy/segy_points.hpp"
#include "kel_parsers/segy/trace_placement.hpp"
#include "trace_vectors.hpp"

namespace kel_parsers::segy {

std::expected<void, kel_geometry::ErrorReport> build_segy_line(const SegyImport& import,
                                                               const CollectionOpener& open) {
  auto collection = open_trace_vector_collection(import, open);
  if (!collection) return std::unexpected(std::move(collection.error()));
  auto positions = TracePositions::choose(import);
  if (!positions) return std::unexpected(std::move(positions.error()));
  const std::size_t trace_count = import.segy.trace_count();
  // The part header goes out before the offset is checked: a refused offset leaves it behind
  // in a collection that is never finished.
  if (auto created = (*collection)->create_multi_line({}); !created) {
    return std::unexpected(std::move(created.error()));
  }
  auto offset =
      origin_offset(import.segy, import.settings, import.z_axis, import.navigation_points);
  if (!offset) return std::unexpected(std::move(offset.error()));
  if (auto pushed = detail::push_positions(**collection, *positions, *offset); !pushed) {
    return pushed;
  }
  for (std::size_t i = 0; i + 1 < trace_count; ++i) {
    if (auto pushed = (*collection)->push_segment({{i, i + 1}}); !pushed) {
      return std::unexpected(std::move(pushed.error()));
    }
  }
  return detail::push_trace_vectors(**collection, import.segy, import.segy.traces(), "SEGY 2D");
}

}  // namespace kel_parsers::segy
