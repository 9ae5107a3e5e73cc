// The three SEG-Y imports: a voxet, a point set with one point per trace, or a line through the
// traces, each streamed into the one collection its caller's target opens.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/segy/import_settings.hpp"

namespace kel_parsers::segy {

enum class SegyLayout { Voxet, Points, Line };

// The whole import inside the tracing span "parse_file"; no options means the default record.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_segy_voxet(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<SegyImportSettings>& options, const CollectionOpener& open);
// The same with the memory the voxet's layers may hold set, in place of what the memory available
// allows: what lets a small cube stand in for a large one in tests and benchmarks.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_segy_voxet_with_band_limit(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<SegyImportSettings>& options, const CollectionOpener& open,
    std::size_t band_bytes);
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_segy_points(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<SegyImportSettings>& options, const CollectionOpener& open);
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_segy_line(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<SegyImportSettings>& options, const CollectionOpener& open);

// The entry of one import: parse_file<SegyLayout::Voxet>(folder, file_name, options, target).
template <SegyLayout layout>
inline constexpr auto parse_file = [] {
  if constexpr (layout == SegyLayout::Voxet) {
    return ReaderEntry<import_segy_voxet>{};
  } else if constexpr (layout == SegyLayout::Points) {
    return ReaderEntry<import_segy_points>{};
  } else {
    return ReaderEntry<import_segy_line>{};
  }
}();

}  // namespace kel_parsers::segy
