// The file a user chose, read wherever it really lives.
//
// Large files are often kept on another disk and linked into a project folder. Confinement guards
// the files a reader finds on its own; the file the user picked is the user's own choice, so a
// link there is followed, once, to the file it finally leads to, and the folder that really holds
// that file is the folder its side files are looked up in and confined to. From then on the file
// is opened as any other file in its folder: a link swapped in afterwards is not followed out of
// it again (locate_found_file). Files the program finds itself, such as the profile files a
// folder scan selects, are not chosen and are never given here.
#pragma once

#include <expected>
#include <filesystem>

#include "kel_geometry/error.hpp"

namespace kel_parsers {

// `path` itself unless its last name is a symbolic link; then the file the link leads to
// through every further link, by its real path. A link that leads to no file fails with
// InvalidFile "<path> not found". A path that names nothing is given back unchanged, so that each
// reader reports a missing file in its own words.
[[nodiscard]] std::expected<std::filesystem::path, kel_geometry::ErrorReport> follow_chosen_file(
    const std::filesystem::path& path);

}  // namespace kel_parsers
