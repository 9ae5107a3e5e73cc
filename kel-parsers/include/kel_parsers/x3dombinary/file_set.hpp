// The sibling files of an X3DOM binary mesh: names derived from the chosen coordinate file.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/buffered_file.hpp"

namespace kel_parsers::x3dombinary {

// `text` with every occurrence of `what`, scanned from the left, replaced by `with`.
[[nodiscard]] std::string replace_every(std::string_view text, std::string_view what,
                                        std::string_view with);

// The names of the set, relative to the folder. Only the chosen file's own name changes, never a
// folder part of it: mesh.coord gives mesh.indexes and mesh.color_intern; a name without "coord"
// names one file that serves as all three.
struct FileSetNames {
  std::string coordinates;
  std::string indexes;
  std::string colours;
};
[[nodiscard]] FileSetNames file_set_names(std::string_view chosen);

// The name the header inspection shows: the chosen name with every ".coord" removed.
[[nodiscard]] std::string header_name(std::string_view chosen);

// Opens a file of the set named by file_set_names. The index and colour files are looked up
// only beside the chosen file: a sibling that is a symbolic link is refused with InvalidFile
// "<name> is a symbolic link, which is not followed".
[[nodiscard]] std::expected<BufferedFile, kel_geometry::ErrorReport> open_sibling(
    const std::filesystem::path& folder, std::string_view sibling);

}  // namespace kel_parsers::x3dombinary
