// The profile reader: one geological profile, its section lines placed in 3-D along its position
// line, as one collection.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::gdal_based::profiles {

// Loads the position line from folder/file_name, opens the collection named `feature_name`, adds
// the parts of every line file in list order and last the position line itself (vertices at
// z = 0, attributes the location feature's fields and SubfeatureKind `position_line_kind` or
// "Position Line"). Without options or feature name it fails with "No name set" before anything
// is opened.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_profiles(
    const std::filesystem::path& folder, const std::string& file_name,
    const std::optional<ReaderImportOptions>& options, const CollectionOpener& open);

// The reader's entry for the import driver: the operation runs when the driver waits on it and
// yields the still open collection of `target`.
inline constexpr ReaderEntry<import_profiles> parse_file{};

}  // namespace kel_parsers::gdal_based::profiles
