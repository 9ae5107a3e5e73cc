// Opening the files of a GDAL dataset below the folder of its main file.
#include "kel_parsers/gdal_based/dataset_files.hpp"

#include <algorithm>
#include <span>

#include "kel_parsers/lib/ascii_case.hpp"
#include "kel_parsers/lib/side_file_path.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::ErrorReport;

// The extensions a driver builds from the main file's stem, for main files of the given
// extensions. No other spelling is ever opened.
struct StemParts {
  std::string_view main_extension;
  std::span<const std::string_view> parts;
  bool shapefile = false;
};

constexpr std::array<std::string_view, 9> kShapefileParts = {"shp", "shx", "dbf", "prj",    "cpg",
                                                             "qix", "sbn", "sbx", "shp.xml"};
constexpr std::array<std::string_view, 4> kMapInfoTableParts = {"dat", "map", "id", "ind"};
constexpr std::array<std::string_view, 1> kMapInfoInterchangeParts = {"mid"};

constexpr std::array<StemParts, 5> kStemParts = {{
    {".shp", kShapefileParts, true},
    {".shx", kShapefileParts, true},
    {".dbf", kShapefileParts, true},
    {".tab", kMapInfoTableParts},
    {".mif", kMapInfoInterchangeParts},
}};

// SQLite reads these beside a database, even read-only, when they are there.
constexpr std::array<std::string_view, 2> kSqliteCompanions = {"-journal", "-wal"};

const StemParts* stem_parts_of(const std::filesystem::path& name) {
  const std::string extension = name.extension().string();
  const auto found = std::ranges::find_if(kStemParts, [&](const StemParts& row) {
    return equals_ascii_no_case(extension, row.main_extension);
  });
  return found == kStemParts.end() ? nullptr : &*found;
}

std::vector<std::string> side_names(const std::string& main) {
  std::vector<std::string> names;
  if (const StemParts* stem = stem_parts_of(main)) {
    for (const std::string_view extension : stem->parts) {
      for (std::string& part : stem_part_names(main, extension)) {
        if (part != main) names.push_back(std::move(part));
      }
    }
    return names;
  }
  for (const std::string_view suffix : kSqliteCompanions)
    names.push_back(main + std::string(suffix));
  return names;
}

}  // namespace

std::array<std::string, 2> stem_part_names(const std::filesystem::path& main_name,
                                           std::string_view extension) {
  const std::string stem = main_name.stem().string() + ".";
  std::string upper(extension);
  std::ranges::transform(upper, upper.begin(), ascii_upper);
  return {stem + std::string(extension), stem + upper};
}

bool is_shapefile_name(const std::filesystem::path& name) {
  const StemParts* stem = stem_parts_of(name);
  return stem != nullptr && stem->shapefile;
}

std::expected<DatasetFiles, ErrorReport> open_dataset_files(const FoundFile& file) {
  DatasetFiles opened{file.name(), {file.folder().path(), {}}};
  // A missing main file is left to GDAL, whose message names the path; missing side files are
  // none of our concern, since GDAL finds none either.
  std::vector<std::string> names = side_names(file.name());
  names.insert(names.begin(), file.name());
  for (std::string& name : names) {
    auto descriptor = open_side_file(file.folder(), name);
    if (!descriptor) return std::unexpected(std::move(descriptor.error()));
    if (*descriptor) opened.files.files.push_back({std::move(name), std::move(**descriptor)});
  }
  return opened;
}

}  // namespace kel_parsers::gdal_based
