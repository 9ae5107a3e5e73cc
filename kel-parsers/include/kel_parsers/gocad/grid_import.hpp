// Importing GOCAD grids: voxets and 2-D grids with heights, their axes and their property files.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_geometry/grids.hpp"
#include "kel_geometry/properties.hpp"
#include "kel_parsers/gocad/file_type.hpp"
#include "kel_parsers/gocad/geom_info.hpp"
#include "kel_parsers/gocad/grid_properties.hpp"
#include "kel_parsers/gocad/records.hpp"
#include "kel_parsers/lib/collection_target.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"

namespace kel_parsers::gocad {

// The first entry `key` with exactly `count` (2 or 3) numeric values; a 2-value entry gets 1.0 as
// its third. "No valid <key> entry found" when there is none.
[[nodiscard]] std::expected<std::array<double, 3>, kel_geometry::ErrorReport> find_axis_entry(
    std::string_view key, std::span<const GocadRecord> records, std::size_t count);

// Rounds halves away from zero and clamps to the signed 64-bit range; NaN gives 0.
std::int64_t round_to_index(double value);

// The region flags the header describes, read from its flags file in `folder`; none when the
// header declares no regions. Declared regions without their flags file or element size are an
// error naming the missing key.
[[nodiscard]] std::expected<std::optional<kel_geometry::RegionFlags>, kel_geometry::ErrorReport>
read_object_region_flags(const GocadGeomInfo& info, const std::filesystem::path& folder);

// Cuts toward zero and clamps to the signed 64-bit range; NaN gives 0.
std::int64_t clamp_to_int64(double value);

// One property per readable block (2-D grid heights excepted), in header order: Int64 for
// 16-bit blocks, Float32 for IEEE blocks, or the declared type where the declaration fits.
// Integer properties get an integer no-data value (-9999 when the block has none).
[[nodiscard]] std::expected<std::vector<kel_geometry::GeometryProperty>, kel_geometry::ErrorReport>
init_grid_properties(std::vector<GridPropertyHeader>& blocks,
                     const std::vector<DeclaredProperty>& declarations,
                     std::optional<PropAlignment> alignment, GocadFileType type);

// Reads the side file of every property init_grid_properties made, `value_count` values each,
// into the last part of `collection`. Every file is opened first (one that cannot be is "Failed
// to open file: ", before any value is added); then they take turns, one piece of each per pass.
// A value equal to its block's no-data value, compared as the file stores values, is missing.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> read_grid_property_files(
    kel_geometry::GeometryCollection& collection,
    std::span<const kel_geometry::GeometryProperty> properties,
    std::span<const GridPropertyHeader> blocks, const std::filesystem::path& folder,
    GocadFileType type, std::uint64_t value_count);

// Property blocks whose values lie in the object's ASCII_DATA_FILE are refused, naming the
// property: that file is not read, and leaving the property out would lose it unnoticed.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_property_sources(
    const GocadGeomInfo& info, std::span<const GridPropertyHeader> blocks);

// A Voxet or GSurf2D object from its header records: one voxet part with its properties, its
// region flags and, for a block named W or Z, its heights.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> import_grid(
    std::span<const GocadRecord> header, const std::filesystem::path& folder, GocadFileType type,
    const ReaderImportOptions& options, const CollectionOpener& open);

}  // namespace kel_parsers::gocad
