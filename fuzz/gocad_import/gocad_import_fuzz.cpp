// Feeds arbitrary bytes to the GOCAD import of one object into an in-memory collection. Whatever
// the text, the import returns a collection or an error; every element of a mesh part names one
// of that part's points.
#include <cstddef>
#include <cstdint>
#include <span>

#include "../part_checks.hpp"
#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/gocad/import.hpp"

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
  // Grids have no elements to check.
  for (const auto& part : geometry->parts) (void)fuzz_checks::checked_point_count(part);
  return 0;
}
