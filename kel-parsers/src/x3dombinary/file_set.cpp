// Naming and opening the sibling files of an X3DOM binary mesh.
#include "kel_parsers/x3dombinary/file_set.hpp"

#include "kel_parsers/lib/side_file_path.hpp"

namespace kel_parsers::x3dombinary {
namespace {

// Derives the names of a mesh's index and colour files from the chosen coordinate file's name, and
// opens such siblings. Markers are exchanged in the file's own name only, so a folder whose name
// holds the marker stays as it is. Nothing here checks that the derived files exist; that shows
// when they are opened.
constexpr std::string_view coordinate_marker = "coord";
constexpr std::string_view index_marker = "indexes";
constexpr std::string_view colour_marker = "color_intern";
constexpr std::string_view coordinate_extension = ".coord";

// A name's folder part (up to and including its last '/') and its own name.
std::pair<std::string_view, std::string_view> split_folder(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t own = slash == std::string_view::npos ? 0 : slash + 1;
  return {name.substr(0, own), name.substr(own)};
}

}  // namespace

std::string replace_every(std::string_view text, std::string_view what, std::string_view with) {
  // An empty search text is found at every position without moving the search forward, so the loop
  // below would not end.
  if (what.empty()) return std::string(text);
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, from)) {
    out.append(text.substr(from, at - from)).append(with);
    // The search goes on behind the match and never looks at inserted text: replacing "aa" by "b"
    // in "aaa" gives "ba".
    from = at + what.size();
  }
  return out.append(text.substr(from));
}

FileSetNames file_set_names(std::string_view chosen) {
  const auto [folder_part, own] = split_folder(chosen);
  // "coords/m.coord" with the index marker gives "coords/m.indexes". A name without "coord" comes
  // back unchanged, so the set then names the same file three times.
  const auto derived = [&](std::string_view marker) {
    return std::string(folder_part) + replace_every(own, coordinate_marker, marker);
  };
  return {std::string(chosen), derived(index_marker), derived(colour_marker)};
}

// Every ".coord" goes, not just one at the end, and the folder part stays: "a/m.coord_2" becomes
// "a/m_2".
std::string header_name(std::string_view chosen) {
  return replace_every(chosen, coordinate_extension, "");
}

std::expected<BufferedFile, kel_geometry::ErrorReport> open_sibling(
    const std::filesystem::path& folder, std::string_view sibling) {
  const auto [folder_part, own] = split_folder(sibling);
  const std::filesystem::path home = folder_part.empty() ? folder : folder / folder_part;
  auto relative = resolve_side_file(own);
  if (!relative) return std::unexpected(std::move(relative.error()));
  return open_buffered_file(home, relative->native());
}

}  // namespace kel_parsers::x3dombinary
