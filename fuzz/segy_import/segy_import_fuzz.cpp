// Builds arbitrary bytes as a voxet, a point set or a line: every builder must return geometry
// or an error, never crash, read out of bounds or loop without end. The first byte chooses the
// builder, the second the import's settings, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/segy/segy_grid.hpp"
#include "kel_parsers/segy/segy_import.hpp"
#include "kel_parsers/segy/segy_line.hpp"
#include "kel_parsers/segy/segy_points.hpp"
#include "segy/segy_file.hpp"

namespace {

using kel_parsers::segy::SegyImport;

// Sparse line numbers far apart, or two traces of 65,535 samples at far corners, make grids of
// billions of missing values, which is what such a file describes but more than a fuzz run can
// wait for.
constexpr std::int64_t kMaxGridNodes = 1 << 16;
constexpr std::int64_t kMaxGridValues = 1 << 20;

enum class Builder : std::uint8_t { Points, Line, Grid };

// The settings byte chooses the z axis, whether an origin and a navigation line are given, and
// whether a voxet's layers go through a temporary file, as a cube larger than memory's does.
SegyImport import_of(segy::SegyFile file, std::uint8_t choice) {
  using kel_parsers::ZAxisType;
  SegyImport import{.path = "fuzz.sgy",
                    .settings = file.settings(),
                    .segy = std::move(file),
                    .z_axis = {},
                    .navigation_points = {}};
  import.z_axis.z_axis_type = static_cast<ZAxisType>(choice % 3);
  if (choice & 0x04) import.z_axis.custom_divisor = 0.0;
  if (choice & 0x08) import.settings.set_origin(std::array{1.0, 2.0, 3.0});
  if (choice & 0x10) import.navigation_points = {{0, 0, 0}, {10, 0, 0}, { 10, 10, -5 }};
  if (choice & 0x20) import.settings.set_override_u(std::array{1.0, 0.0, 0.0});
  if (choice & 0x40) import.settings.set_step_by(3);
  // Bricks of a few traces and bands of a layer: the reads that takes stay within what an input
  // of at most 32 KiB holds.
  if (choice & 0x80) import.voxet_band_bytes = 64;
  return import;
}

template <typename Build>
void build_in_memory(Build build) {
  (void)kel_parsers::read_into_target(kel_parsers::InMemoryTarget{}, build);
}

bool small_grid(const SegyImport& import) {
  const segy::SegyFile& file = import.segy;
  const auto inlines = file.inline_extremes();
  const auto xlines = file.crossline_extremes();
  if (!inlines || !xlines) return true;
  const auto span = [&](std::size_t low, std::size_t high, auto line_of) {
    return std::int64_t{line_of(*file.trace(high))} - line_of(*file.trace(low)) + 1;
  };
  const std::int64_t ni =
      span(inlines->first, inlines->second, [](const segy::Trace& t) { return t.inline_no; });
  const std::int64_t nx =
      span(xlines->first, xlines->second, [](const segy::Trace& t) { return t.crossline_no; });
  // Line numbers are 32-bit, so each span fits but their product can overflow 64 bits.
  if (ni > kMaxGridNodes || nx > kMaxGridNodes || ni * nx > kMaxGridNodes) return false;
  const auto sampling = kel_parsers::segy::get_trace_sampling(file, import.settings, import.z_axis);
  return ni * nx * std::int64_t{sampling.sample_count} <= kMaxGridValues;
}

void build(const SegyImport& import, Builder builder) {
  switch (builder) {
    case Builder::Points:
      return build_in_memory([&](const kel_parsers::CollectionOpener& open) {
        return kel_parsers::segy::build_segy_points(import, open);
      });
    case Builder::Line:
      return build_in_memory([&](const kel_parsers::CollectionOpener& open) {
        return kel_parsers::segy::build_segy_line(import, open);
      });
    case Builder::Grid: {
      const auto inlines = import.segy.inline_extremes();
      const auto xlines = import.segy.crossline_extremes();
      if (!inlines || !xlines || !small_grid(import)) return;
      return build_in_memory([&](const kel_parsers::CollectionOpener& open) {
        return kel_parsers::segy::build_segy_grid(import,
                                                  {.min_xline = xlines->first,
                                                   .max_xline = xlines->second,
                                                   .min_inline = inlines->first,
                                                   .max_inline = inlines->second},
                                                  open);
      });
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto builder = static_cast<Builder>(data[0] % 3);
  std::vector<std::byte> bytes(size - 2);
  for (std::size_t i = 2; i < size; ++i) bytes[i - 2] = static_cast<std::byte>(data[i]);
  auto file = segy::SegyFile::open(std::make_unique<segy::MemorySource>(std::move(bytes)), {});
  if (!file) return 0;
  build(import_of(std::move(*file), data[1]), builder);
  return 0;
}
