// The three SEG-Y import entries: the traced frame, the shared set-up and the builder.
#include "kel_parsers/segy/segy.hpp"

#include <fmt/format.h>

#include "extremes_text.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/reader_trace.hpp"
#include "kel_parsers/segy/segy_grid.hpp"
#include "kel_parsers/segy/segy_import.hpp"
#include "kel_parsers/segy/segy_line.hpp"
#include "kel_parsers/segy/segy_points.hpp"

namespace kel_parsers::segy {
namespace {

using kel_geometry::ErrorReport;
using kel_helper::tracing::Level;

// Covers the messages of the set-up and the line extremes; the grid placement that follows logs
// under its own longer target.
constexpr std::string_view kTarget = "kel_parsers::segy";

// Hands the grid builder the traces at the ends of the line ranges, not the line numbers
// themselves: `line_ranges` looks each trace up again and reads its number there.
std::expected<void, ErrorReport> build_voxet(const SegyImport& import,
                                             const CollectionOpener& open) {
  const auto xlines = import.segy.crossline_extremes();
  const auto inlines = import.segy.inline_extremes();
  kel_helper::tracing::event(Level::debug, kTarget, "x:{}", extremes_debug_text(xlines));
  kel_helper::tracing::event(Level::debug, kTarget, "i:{}", extremes_debug_text(inlines));
  // Both ranges are dereferenced below, so one missing range is enough to stop. This comes before
  // `open` is called, so a file without line numbers leaves no collection behind.
  if (!xlines || !inlines) {
    return std::unexpected(
        ErrorReport::message("No inline or crossline range detected in SEG-Y file."));
  }
  // In each pair the smallest line comes first and the largest second; swapping them would turn
  // the line ranges, and with them the line counts, upside down.
  return build_segy_grid(import,
                         ExtremeTraces{.min_xline = xlines->first,
                                       .max_xline = xlines->second,
                                       .min_inline = inlines->first,
                                       .max_inline = inlines->second},
                         open);
}

using Builder = std::expected<void, ErrorReport> (*)(const SegyImport&, const CollectionOpener&);

// `build` runs only once the file has opened, and its result is returned unchanged. An empty
// `voxet_band_bytes` makes the voxet builder take `default_voxet_band_bytes()`.
std::expected<void, ErrorReport> run_import(Builder build, const std::filesystem::path& folder,
                                            const std::string& file_name,
                                            const std::optional<SegyImportSettings>& options,
                                            const CollectionOpener& open,
                                            std::optional<std::size_t> voxet_band_bytes = {}) {
  return traced_reader_call(kTarget, "parse_file", file_name, [&] {
    const SegyImportSettings settings = options.value_or(SegyImportSettings{});
    kel_helper::tracing::event(Level::trace, kTarget, "Options{}", debug_text(settings));
    auto import = open_segy_import(folder, file_name, settings);
    // The error is wrapped in the full expected type because the lambda's return type is deduced:
    // both returns must have the type that `build` gives.
    if (!import)
      return std::expected<void, ErrorReport>(std::unexpected(std::move(import.error())));
    kel_helper::tracing::event(Level::debug, kTarget, "SETTINGS{}", import->settings.debug_text());
    import->voxet_band_bytes = voxet_band_bytes;
    // The builder takes the import as const, so the band size has to be stored in it before this
    // call.
    return build(*import, open);
  });
}

}  // namespace

std::expected<void, ErrorReport> import_segy_voxet(const std::filesystem::path& folder,
                                                   const std::string& file_name,
                                                   const std::optional<SegyImportSettings>& options,
                                                   const CollectionOpener& open) {
  return run_import(build_voxet, folder, file_name, options, open);
}

// The size reaches `VoxetLayers` in place of the default. Even 0 counts as given, since the
// builder tests whether the optional is set, not its value.
std::expected<void, ErrorReport> import_segy_voxet_with_band_limit(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<SegyImportSettings>& options, const CollectionOpener& open,
    std::size_t band_bytes) {
  return run_import(build_voxet, folder, file_name, options, open, band_bytes);
}

// Shares the set-up with the voxet import but leaves the band size empty and goes straight to its
// builder, without the check for line extremes.
std::expected<void, ErrorReport> import_segy_points(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<SegyImportSettings>& options, const CollectionOpener& open) {
  return run_import(build_segy_points, folder, file_name, options, open);
}

std::expected<void, ErrorReport> import_segy_line(const std::filesystem::path& folder,
                                                  const std::string& file_name,
                                                  const std::optional<SegyImportSettings>& options,
                                                  const CollectionOpener& open) {
  return run_import(build_segy_line, folder, file_name, options, open);
}

}  // namespace kel_parsers::segy
