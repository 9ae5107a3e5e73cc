// Importing GOCAD stratigraphic grids: the object text, its points, flags and property files, and
// its split nodes and faces.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::gocad {

// Adds the cell faces of one face-set line to the split face (len, sided, name) of the last
// part: the data text holds pairs of a cell index and a face ("0+" ... "2-", or "0", "1", "2").
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> parse_and_insert_split_face(
    kel_geometry::GeometryCollection& collection, std::uint64_t len, std::string_view name,
    std::string_view data, bool sided);

// The SGrid object that starts at the options' start offset of `file_name` in `folder` (up to,
// not including, the end offset): one SGrid part with its side files, which are looked up in
// `folder` only.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_sgrid(
    const std::filesystem::path& folder, const std::string& file_name,
    const ReaderImportOptions& options, const CollectionOpener& open);

}  // namespace kel_parsers::gocad
