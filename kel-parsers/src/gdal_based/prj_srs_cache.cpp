// Reading .prj texts and keeping what they were identified as.
#include "kel_parsers/gdal_based/prj_srs_cache.hpp"

#include <unistd.h>

#include <string_view>

#include "kel_parsers/gdal_based/dataset_files.hpp"

namespace kel_parsers::gdal_based {

namespace {
// Reference system texts are a few hundred bytes; anything far longer is read the slow way.
constexpr std::size_t max_prj_bytes = 64 * 1024;

std::optional<std::string> read_small_file(const confinement::ServedFile& file) {
  std::string text(max_prj_bytes + 1, '\0');
  std::size_t read = 0;
  while (read < text.size()) {
    const ssize_t got = ::pread(file.descriptor.get(), text.data() + read, text.size() - read,
                                static_cast<off_t>(read));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    read += static_cast<std::size_t>(got);
  }
  if (read > max_prj_bytes) return std::nullopt;
  text.resize(read);
  return text;
}
}  // namespace

std::optional<std::string> shapefile_prj_text(const Dataset& dataset) {
  GDALDriverH driver = GDALGetDatasetDriver(dataset.get());
  if (dataset.files() == nullptr || driver == nullptr ||
      std::string_view(GDALGetDriverShortName(driver)) != "ESRI Shapefile") {
    return std::nullopt;
  }
  // The names GDAL's driver tries, so that the text is the one it turns into the layer's
  // reference: the file served to it under the first of them.
  for (const std::string& name : stem_part_names(dataset_file_name(dataset), "prj")) {
    if (const confinement::ServedFile* file = dataset.files()->find(name))
      return read_small_file(*file);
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
