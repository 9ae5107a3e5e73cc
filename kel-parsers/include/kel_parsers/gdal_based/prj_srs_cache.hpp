// Spatial references of shapefiles, identified once per distinct .prj text.
//
// Identifying a reference system asks PROJ's database (milliseconds each), and a folder of
// profile shapefiles shares a handful of .prj texts among thousands of files. The same text
// always gives the same reference, so its description is kept for the process's lifetime.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "kel_parsers/gdal_based/handles.hpp"
#include "kel_parsers/lib/file_header.hpp"

namespace kel_parsers::gdal_based {

// The text of the .prj file GDAL's shapefile driver reads for the shapefile `dataset`: the file
// served to it with the extension "prj", else "PRJ". None for a dataset of another driver, when
// neither is served, or when the text is too long to be a reference system worth keeping.
[[nodiscard]] std::optional<std::string> shapefile_prj_text(const Dataset& dataset);

// The description each .prj text gave: the reference the headers carry, or none when no EPSG
// code could be identified for it.
class PrjSrsCache {
 public:
  using Described = std::optional<HeaderSrs>;

  [[nodiscard]] std::optional<Described> find(const std::string& prj_text) const;
  // Keeps the first description of a text; once full, new texts are no longer kept.
  void store(const std::string& prj_text, const Described& described);
  [[nodiscard]] std::size_t size() const;

  static constexpr std::size_t max_texts = 256;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Described> described_;
};

// The process's one cache.
[[nodiscard]] PrjSrsCache& prj_srs_cache();

}  // namespace kel_parsers::gdal_based
