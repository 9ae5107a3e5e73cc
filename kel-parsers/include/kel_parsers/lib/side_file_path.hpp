// Where a side file may be looked up: only inside the folder of the file it belongs to.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/regular_file.hpp"

namespace kel_parsers {

// A side file's name as a path relative to the folder of the file that names it. The name is
// outside input: "\" is read as a separator (files written on Windows), and absolute names,
// drive letters and ".." are refused, as is a name that leads through a symbolic link out of
// the folder. Refusals are InvalidFile "<name> is outside the folder of its file".
[[nodiscard]] std::expected<std::filesystem::path, kel_geometry::ErrorReport> resolve_side_file(
    const std::filesystem::path& folder, std::string_view name);

// A file known by a name made here rather than read from a file: the file a user chose, or one
// named after it (a shapefile's .dbf, a package's HDF5 file). `relative` is taken as it is and
// refused as resolve_side_file refuses when it, or a symbolic link on its way, leads out of
// `folder`; else opened as open_regular_file opens it. Libraries that open files by their path
// get it only after this check (a swap of the file between the check and their own open is the
// one case it cannot cover).
[[nodiscard]] std::expected<RegularFile, kel_geometry::ErrorReport> open_file_in_folder(
    const std::filesystem::path& folder, const std::filesystem::path& relative);

// The same check for a file that a library opens by its path: nothing at all of that name is left
// to the library, which reports a missing file in its own words or does without an optional one.
// A dangling symbolic link is something, and is refused.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_file_in_folder(
    const std::filesystem::path& folder, const std::filesystem::path& relative);

}  // namespace kel_parsers
