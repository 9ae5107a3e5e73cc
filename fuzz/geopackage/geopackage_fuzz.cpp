// Each input is written as a GeoPackage into a private folder and listed and imported through a
// GIS reader process, as the import does, within bounds that end any read in a second of
// processor time. Whatever GDAL or SQLite make of it in the reader, the importing process must
// end each read with the package's features or a refusal whose text names the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "gis_work.hpp"
#include "reader_bounds.hpp"
#include "kel_geometry/subdivided_geometry.hpp"

namespace {

using kel_parsers::gis_reader::GisWork;
using kel_parsers::gis_reader::Task;

// The private folder, removed when the process ends.
struct ScratchFolder {
  std::filesystem::path path;
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& scratch() {
  static const ScratchFolder folder{[] {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                           ? "/dev/shm"
                                           : std::filesystem::temp_directory_path();
    std::string made = (base / "kq-geopackage-fuzz-XXXXXX").string();
    if (mkdtemp(made.data()) == nullptr) std::abort();
    return std::filesystem::path(made);
  }()};
  return folder.path;
}

kel_parsers::gis_reader::ReaderBounds bounds() {
  auto bounds = kel_parsers::gis_reader::bounds_for(0);
  bounds.processor_seconds = 1;
  bounds.memory_bytes = std::uint64_t{1} << 30;
  return bounds;
}

void read(Task task) {
  GisWork work;
  work.task = task;
  work.format = kel_parsers::gis_reader::Format::geopackage;
  work.folder = scratch();
  work.file_name = "fuzzed.gpkg";
  work.header_options =
      kel_parsers::gdal_based::new_gdal_header_options(kel_parsers::GeometryKind::MultiLine);
  std::optional<kel_geometry::SubdividedGeometry> collection;
  const kel_parsers::CollectionOpener open =
      [&](const kel_geometry::GeometryDescription& description,
          std::vector<kel_geometry::GeometryProperty> properties)
      -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
    return &collection.emplace(description, std::move(properties));
  };
  const auto done = kel_parsers::gis_reader::run_gis_work(work, bounds(), &open);
  if (!done && done.error().text().empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream file(scratch() / "fuzzed.gpkg", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  read(Task::headers);
  read(Task::import);
  return 0;
}
