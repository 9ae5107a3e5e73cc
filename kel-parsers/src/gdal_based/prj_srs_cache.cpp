// Reading .prj texts and keeping what they were identified as.
#include "kel_parsers/gdal_based/prj_srs_cache.hpp"

#include <span>

#include "kel_parsers/gdal_based/dataset_files.hpp"
#include "kel_parsers/lib/buffered_file.hpp"
#include "kel_parsers/lib/side_file_path.hpp"

namespace kel_parsers::gdal_based {

namespace {
// Reference system texts are a few hundred bytes; anything far longer is read the slow way.
constexpr std::size_t max_prj_bytes = 64 * 1024;

std::optional<std::string> read_small_file(ByteSource& file) {
  std::string text(max_prj_bytes + 1, '\0');
  const auto read = read_full(file, std::as_writable_bytes(std::span(text)));
  if (!read || *read > max_prj_bytes) return std::nullopt;
  text.resize(*read);
  return text;
}
}  // namespace

std::optional<std::string> shapefile_prj_text(const std::filesystem::path& shapefile) {
  // The names GDAL's driver tries, so that the text is the one it turns into the layer's
  // reference; read as every side file is, so a FIFO or a link out of the folder gives none.
  const std::filesystem::path folder = shapefile.parent_path();
  for (const std::string& name : shapefile_part_names(shapefile.filename(), "prj")) {
    if (auto file = open_file_in_folder(folder, name)) {
      BufferedFile text(std::move(*file), folder / name);
      return read_small_file(text);
    }
  }
  return std::nullopt;
}

std::optional<PrjSrsCache::Described> PrjSrsCache::find(const std::string& prj_text) const {
  std::lock_guard lock(mutex_);
  const auto found = described_.find(prj_text);
  if (found == described_.end()) return std::nullopt;
  return found->second;
}

void PrjSrsCache::store(const std::string& prj_text, const Described& described) {
  std::lock_guard lock(mutex_);
  if (described_.size() >= max_texts) return;
  described_.try_emplace(prj_text, described);
}

std::size_t PrjSrsCache::size() const {
  std::lock_guard lock(mutex_);
  return described_.size();
}

PrjSrsCache& prj_srs_cache() {
  static PrjSrsCache cache;
  return cache;
}

}  // namespace kel_parsers::gdal_based
