// Feeds arbitrary bytes to the SFS reader, kept in memory. The first byte chooses SFS or SFSPLUS
// (its lowest bit); the rest is the geometry file, followed, after a NUL byte, by a property side
// file. Whatever the bytes, the reader returns a collection or an error; every primitive names a
// point of its part, and the side file's values fill the last part, one per vertex.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "../part_checks.hpp"
#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/sfs/sfs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto mode = (data[0] & 1) != 0 ? kel_parsers::sfs::SfsParseMode::SfsPlus
                                       : kel_parsers::sfs::SfsParseMode::Sfs;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.find('\0');
  const std::string_view geometry_text = input.substr(0, split);
  kel_parsers::SpanSource geometry_file(std::as_bytes(std::span(geometry_text)));
  const std::string_view side_text =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  kel_parsers::SpanSource side_file(std::as_bytes(std::span(side_text)));
  const bool with_side_file = split != std::string_view::npos;

  auto geometry = kel_parsers::read_into_target(
      kel_parsers::InMemoryTarget{}, [&](const kel_parsers::CollectionOpener& open) {
        return kel_parsers::sfs::read_sfs(geometry_file, with_side_file ? &side_file : nullptr,
                                          "fuzz.sfs", {}, open, mode);
      });
  if (!geometry) return 0;
  if (geometry->parts.empty()) __builtin_trap();
  std::size_t vertices = 0;
  for (const auto& part : geometry->parts) {
    const auto points = fuzz_checks::checked_point_count(part);
    if (!points) __builtin_trap();  // the reader makes no other kind
    vertices = *points;
  }
  for (const auto& property : kel_geometry::part_properties(geometry->parts.back())) {
    if (kel_geometry::property_len(property.data) != vertices) __builtin_trap();
  }
  return 0;
}
