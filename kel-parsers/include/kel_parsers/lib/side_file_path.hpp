// Where a side file may be looked up: only inside the folder of the file it belongs to.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/descriptor.hpp"
#include "kel_parsers/lib/open_folder.hpp"
#include "kel_parsers/lib/regular_file.hpp"

namespace kel_parsers {

// A side file's name as a path relative to the folder of the file that names it. The name is
// outside input: "\" is read as a separator (files written on Windows), and absolute names,
// drive letters and ".." are refused with InvalidFile "<name> is outside the folder of its file".
// Symbolic links on the way are refused when the file is opened (open_file_in_folder).
[[nodiscard]] std::expected<std::filesystem::path, kel_geometry::ErrorReport> resolve_side_file(
    std::string_view name);

// Opens `relative` below `folder` for reading, the kernel resolving the name below the folder's
// descriptor without following any symbolic link, so that nothing swapped in before or during
// the open leads out of the folder. Without waiting on a FIFO, and in blocking mode once the
// file is known to be regular. An absolute `relative` or one with ".." fails with InvalidFile
// "<relative> is outside the folder of its file"; one that is a symbolic link, wherever it
// leads, with "<relative> is a symbolic link, which is not followed", and one below a folder
// that is a link with "<relative> is reached through a symbolic link, which is not followed";
// a missing file with "<folder/relative> not found"; one that is no regular file with
// "<folder/relative> is no file!"; other failures carry the system error.
[[nodiscard]] std::expected<RegularFile, kel_geometry::ErrorReport> open_file_in_folder(
    const std::filesystem::path& folder, const std::filesystem::path& relative);

// For a side file that may be absent: none where open_file_in_folder finds no file, no regular
// file, or cannot open it; its refusal of a name outside the folder or of a link stays an error.
[[nodiscard]] std::expected<std::optional<RegularFile>, kel_geometry::ErrorReport>
open_optional_file_in_folder(const std::filesystem::path& folder,
                             const std::filesystem::path& relative);

// Opens the entry `name` (one name, no separator) of `folder` for reading, as the files a library
// reads beside a dataset's main file are opened: below the folder's descriptor, without following
// a symbolic link and without waiting on a FIFO. Where the folder was listed, the listing says
// which entries there are and no other name is asked for. None when there is no entry `name`
// (also when it went between the listing and the open); a symbolic link, wherever it leads, fails
// with InvalidFile "<name> is a symbolic link, which is not followed"; anything but a regular file
// with "<folder/name> is no file!"; other failures carry the system error.
[[nodiscard]] std::expected<std::optional<Descriptor>, kel_geometry::ErrorReport> open_side_file(
    const OpenFolder& folder, const std::string& name);

}  // namespace kel_parsers
