// Confining the files of a GDAL dataset to the folder of its main file.
#include "kel_parsers/gdal_based/dataset_files.hpp"

#include <algorithm>

#include "kel_parsers/lib/ascii_case.hpp"
#include "kel_parsers/lib/chosen_file.hpp"
#include "kel_parsers/lib/side_file_path.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::ErrorReport;

// The driver builds each name from the main file's stem and tries the extension in lower case,
// then in upper case; no other spelling is ever opened.
constexpr std::array<std::string_view, 9> kShapefileParts = {"shp", "shx", "dbf", "prj",    "cpg",
                                                             "qix", "sbn", "sbx", "shp.xml"};
constexpr std::array<std::string_view, 3> kShapefileMainExtensions = {".shp", ".shx", ".dbf"};
// SQLite opens these beside a database, even read-only, when they exist.
constexpr std::array<std::string_view, 3> kSqliteCompanions = {"-journal", "-wal", "-shm"};

bool is_shapefile(const std::filesystem::path& name) {
  const std::string extension = name.extension().string();
  return std::ranges::any_of(kShapefileMainExtensions, [&](std::string_view main) {
    return equals_ascii_no_case(extension, main);
  });
}

std::expected<void, ErrorReport> check_confined_files(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.parent_path();
  const std::filesystem::path name = path.filename();
  // A missing main file is left to GDAL, whose message names the path; missing side files are
  // none of our concern, since GDAL will not find them either.
  if (auto main = check_file_in_folder(folder, name); !main) return main;
  if (!is_shapefile(name)) {
    for (const std::string_view suffix : kSqliteCompanions) {
      auto checked = check_file_in_folder(folder, name.string() + std::string(suffix));
      if (!checked) return checked;
    }
    return {};
  }
  for (const std::string_view extension : kShapefileParts) {
    for (const std::string& part : shapefile_part_names(name, extension)) {
      if (part == name) continue;
      auto checked = check_file_in_folder(folder, part);
      if (!checked) return checked;
    }
  }
  return {};
}

}  // namespace

std::array<std::string, 2> shapefile_part_names(const std::filesystem::path& main_name,
                                                std::string_view extension) {
  const std::string stem = main_name.stem().string() + ".";
  std::string upper(extension);
  std::ranges::transform(upper, upper.begin(), ascii_upper);
  return {stem + std::string(extension), stem + upper};
}

std::expected<std::filesystem::path, ErrorReport> check_dataset_files(
    const std::filesystem::path& path) {
  auto dataset = follow_chosen_file(path);
  if (!dataset) return dataset;
  if (auto checked = check_confined_files(*dataset); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return dataset;
}

}  // namespace kel_parsers::gdal_based
