// Feeds arbitrary bytes to the GOCAD import of one object into an in-memory collection. Whatever
// the text, the import returns a collection or an error; every element of a mesh part names one
// of that part's points.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/gocad/import.hpp"

namespace {

template <typename Elements>
void check_indices(const Elements& elements, std::size_t point_count) {
  for (const auto& element : elements) {
    for (const auto index : element.indices) {
      if (index >= point_count) __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kel_parsers::SpanSource source(std::as_bytes(std::span(data, size)));
  const auto options = kel_parsers::default_reader_options();
  // Side files are looked up in a folder that does not exist, so grids end at their first one.
  auto geometry = kel_parsers::read_into_target(
      kel_parsers::InMemoryTarget{}, [&](const kel_parsers::CollectionOpener& open) {
        return kel_parsers::gocad::import_object(source, "/nonexistent-gocad-fuzz-folder",
                                                 "object.ts", options, open);
      });
  if (!geometry) return 0;
  for (const auto& part : geometry->parts) {
    if (const auto* tin = std::get_if<kel_geometry::Tin>(&part.kind)) {
      check_indices(tin->triangles, tin->points.size());
    } else if (const auto* line = std::get_if<kel_geometry::MultiLine>(&part.kind)) {
      check_indices(line->segments, line->points.size());
    } else if (const auto* solid = std::get_if<kel_geometry::Tetrahedral>(&part.kind)) {
      check_indices(solid->tetrahedra, solid->points.size());
    }
  }
  return 0;
}
