// Reading .prj texts and keeping what they were identified as.
#include "kel_parsers/gdal_based/prj_srs_cache.hpp"

#include <cpl_conv.h>

#include <fstream>

namespace kel_parsers::gdal_based {

namespace {
// Reference system texts are a few hundred bytes; anything far longer is read the slow way.
constexpr std::streamsize max_prj_bytes = 64 * 1024;

std::optional<std::string> read_small_file(std::ifstream& in) {
  std::string text(static_cast<std::size_t>(max_prj_bytes) + 1, '\0');
  in.read(text.data(), max_prj_bytes + 1);
  const std::streamsize read = in.gcount();
  if (in.bad() || read > max_prj_bytes) return std::nullopt;
  text.resize(static_cast<std::size_t>(read));
  return text;
}
}  // namespace

std::optional<std::string> shapefile_prj_text(const std::filesystem::path& shapefile) {
  // The driver derives the name with CPLResetExtension and tries lower case first; so do we,
  // so that the text is the one GDAL turns into the layer's reference.
  const std::string base = shapefile.string();
  for (const char* extension : {"prj", "PRJ"}) {
    std::ifstream in(CPLResetExtension(base.c_str(), extension), std::ios::binary);
    if (in) return read_small_file(in);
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
