// Whether a path lies in a library's installed data folder.
#pragma once

#include <string>
#include <string_view>

namespace kel_parsers::confinement {

// True when `path` names `folder` itself or something below it by plain components: no "." or
// ".." component, and no empty one, can lead out of it. Links below the folder are the
// installation's own and are not looked at. An empty folder holds nothing.
[[nodiscard]] bool lies_in_folder(std::string_view path, std::string_view folder);

// True when the relative `path` is made of plain components: none is empty, "." or "..", so that
// joined to a folder it names something below it.
[[nodiscard]] bool has_plain_components(std::string_view path);

// `folder` without the slashes that may end it ("/" stays).
[[nodiscard]] std::string without_trailing_slashes(std::string folder);

}  // namespace kel_parsers::confinement
