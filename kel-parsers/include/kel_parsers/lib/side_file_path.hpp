// Where a side file named inside a file may be looked up.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "kel_geometry/error.hpp"

namespace kel_parsers {

// A side file's name as a path relative to the folder of the file that names it. The name is
// outside input: "\" is read as a separator (files written on Windows), and absolute names,
// drive letters and ".." are refused, as is a name that leads through a symbolic link out of
// the folder. Refusals are InvalidFile "<name> is outside the folder of its file".
[[nodiscard]] std::expected<std::filesystem::path, kel_geometry::ErrorReport> resolve_side_file(
    const std::filesystem::path& folder, std::string_view name);

}  // namespace kel_parsers
