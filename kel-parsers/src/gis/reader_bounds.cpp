// Bounds in proportion to the files, within what any file needs and what no file may take.
#include "reader_bounds.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "kel_helper/numeric.hpp"
#include "kel_parsers/gdal_based/dataset_files.hpp"
#include "kel_parsers/lib/available_memory.hpp"

namespace kel_parsers::gis_reader {
namespace {

// Processor time a reader may take for any file, however small: a listing of a small shapefile
// takes milliseconds, and the reader's own start takes some.
constexpr std::uint64_t kBaseProcessorSeconds = 5;
// Reading a file takes GDAL about a microsecond a byte, a GeoJSON file's text a few, and a
// GeoPackage of a thousand small layers ten (GDAL reads its schema again for each layer): at 25 µs
// a byte, each takes at most a tenth of its time, and SQLite's own bound on a GeoPackage's work
// (6 µs a byte) has its say first.
constexpr double kProcessorSecondsPerByte = 25e-6;
// Processor time no file may take, however large: a sound file of gigabytes is read in minutes.
constexpr std::uint64_t kMostProcessorSeconds = 600;
// Address space any reader may take: GDAL and the libraries under it take about 200 MB mapped
// before they read anything, and reading a file takes its pages in SQLite's cache and GDAL's
// feature buffers.
constexpr std::uint64_t kBaseMemory = std::uint64_t{1} << 30;
// A file whose whole content GDAL parses into objects (GeoJSON) takes several times its size.
constexpr std::uint64_t kMemoryPerByte = 16;
// Headers of a listing the import holds, beyond the file's size: a feature's header holds its
// name, its fields and the reference system's description.
constexpr std::uint64_t kBaseListingBytes = std::uint64_t{256} << 20;
constexpr std::uint64_t kListingBytesPerByte = 16;

std::uint64_t file_bytes(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

// The main file, and for a shapefile its table, which holds most of its bytes beside the shapes.
std::uint64_t dataset_bytes(const std::filesystem::path& path) {
  std::uint64_t bytes = file_bytes(path);
  if (gdal_based::is_shapefile_name(path.filename())) {
    for (const std::string& table : gdal_based::stem_part_names(path.filename(), "dbf")) {
      if (table != path.filename().string())
        bytes = kel_helper::saturating_add(bytes, file_bytes(path.parent_path() / table));
    }
  }
  return bytes;
}

}  // namespace

ReaderBounds bounds_for(std::uint64_t bytes) {
  const double seconds = static_cast<double>(kBaseProcessorSeconds) +
                         kProcessorSecondsPerByte * static_cast<double>(bytes);
  ReaderBounds bounds;
  bounds.processor_seconds = static_cast<std::uint64_t>(
      std::min(std::ceil(seconds), static_cast<double>(kMostProcessorSeconds)));
  bounds.memory_bytes = kel_helper::saturating_add(
      kBaseMemory, kel_helper::saturating_multiply(kMemoryPerByte, bytes));
  if (const std::optional<std::uint64_t> available = available_memory()) {
    bounds.memory_bytes = std::max(kBaseMemory, std::min(bounds.memory_bytes, *available));
  }
  bounds.most_listing_bytes = kel_helper::saturating_add(
      kBaseListingBytes, kel_helper::saturating_multiply(kListingBytesPerByte, bytes));
  return bounds;
}

std::uint64_t work_bytes(const GisWork& work) {
  std::uint64_t bytes = dataset_bytes(work.folder / work.file_name);
  if (work.import_options) {
    for (const ProfileLineFile& file : work.import_options->line_files) {
      bytes = kel_helper::saturating_add(bytes, dataset_bytes(file.path));
    }
  }
  return bytes;
}

}  // namespace kel_parsers::gis_reader
