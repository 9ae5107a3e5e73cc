// Opening the files of a GDAL dataset below the folder of its main file.
#include "kel_parsers/gdal_based/dataset_files.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <span>
#include <system_error>

#include "kel_parsers/gdal_based/gdal_error.hpp"
#include "kel_parsers/lib/ascii_case.hpp"
#include "kel_parsers/lib/io_error.hpp"
#include "kel_parsers/lib/side_file_path.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::ErrorReport;

// The extensions a driver builds from the main file's stem, for main files of the given
// extensions. No other spelling is ever opened, but for a part that the driver looks for in any
// letter case.
struct StemParts {
  std::string_view main_extension;
  std::span<const std::string_view> parts;
  bool shapefile = false;
  // The driver finds a part whose name differs from the main file's in letter case alone, by
  // listing the folder, when neither spelling it builds is there.
  bool any_case = false;
};

constexpr std::array<std::string_view, 9> kShapefileParts = {"shp", "shx", "dbf", "prj",    "cpg",
                                                             "qix", "sbn", "sbx", "shp.xml"};
constexpr std::array<std::string_view, 4> kMapInfoTableParts = {"dat", "map", "id", "ind"};
constexpr std::array<std::string_view, 1> kMapInfoInterchangeParts = {"mid"};

constexpr std::array<StemParts, 5> kStemParts = {{
    {".shp", kShapefileParts, true},
    {".shx", kShapefileParts, true},
    {".dbf", kShapefileParts, true},
    {".tab", kMapInfoTableParts, false, true},
    {".mif", kMapInfoInterchangeParts, false, true},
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

// A side file: the names GDAL asks for it by, and the entry of the folder that answers them.
struct SidePart {
  std::vector<std::string> names;
  std::string entry;
};

// The entry a driver that looks for `names` in any letter case finds: one of them as spelled,
// else the first entry (in byte order) that differs from the first in letter case alone.
std::optional<std::string> any_case_entry(const FolderEntries& entries,
                                          const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (entries.kind_of(name)) return name;
  }
  std::string lower = names.front();
  std::ranges::transform(lower, lower.begin(), ascii_lower);
  for (const FolderEntry& entry : entries.all()) {
    if (equals_ascii_no_case(entry.name, lower)) return entry.name;
  }
  return std::nullopt;
}

// The main file, under its own name and, for a driver that finds parts in any letter case, under
// both spellings of its extension that the driver asks for first (it builds every further name
// from the spelling it found).
SidePart main_part(const std::string& main) {
  SidePart part{{main}, main};
  const StemParts* stem = stem_parts_of(main);
  if (stem == nullptr || !stem->any_case) return part;
  for (std::string& name : stem_part_names(main, stem->main_extension.substr(1))) {
    if (std::ranges::find(part.names, name) == part.names.end()) part.names.push_back(name);
  }
  return part;
}

std::expected<std::vector<SidePart>, ErrorReport> side_parts(const FoundFile& file) {
  const std::string& main = file.name();
  std::vector<SidePart> parts{main_part(main)};
  const StemParts* stem = stem_parts_of(main);
  if (stem == nullptr) {
    for (const std::string_view suffix : kSqliteCompanions) {
      std::string name = main + std::string(suffix);
      parts.push_back({{name}, name});
    }
    return parts;
  }
  std::optional<FolderEntries> entries;
  if (stem->any_case) {
    auto listed = file.folder().listing();
    if (!listed) return std::unexpected(io_error_report(listed.error()));
    entries.emplace(std::move(*listed));
  }
  for (const std::string_view extension : stem->parts) {
    std::vector<std::string> names;
    for (std::string& name : stem_part_names(main, extension)) {
      if (name != main) names.push_back(std::move(name));
    }
    if (names.empty()) continue;
    if (!entries) {
      for (const std::string& name : names) parts.push_back({{name}, name});
      continue;
    }
    if (std::optional<std::string> entry = any_case_entry(*entries, names)) {
      parts.push_back({std::move(names), std::move(*entry)});
    }
  }
  return parts;
}

// A descriptor of the same open file, for serving it under a second name.
std::expected<Descriptor, ErrorReport> duplicate(const Descriptor& descriptor) {
  const int copy = ::fcntl(descriptor.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return std::unexpected(io_error_report(errno));
  return Descriptor(copy);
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
  auto parts = side_parts(file);
  if (!parts) return std::unexpected(std::move(parts.error()));
  // A missing main file is left to GDAL, whose message names the path; missing side files are
  // none of our concern, since GDAL finds none either.
  for (SidePart& part : *parts) {
    auto descriptor = open_side_file(file.folder(), part.entry);
    if (!descriptor) return std::unexpected(std::move(descriptor.error()));
    if (!*descriptor) continue;
    for (std::size_t index = 0; index < part.names.size(); ++index) {
      Descriptor served;
      if (index + 1 == part.names.size()) {
        served = std::move(**descriptor);
      } else {
        auto copy = duplicate(**descriptor);
        if (!copy) return std::unexpected(std::move(copy.error()));
        served = std::move(*copy);
      }
      opened.files.files.push_back({std::move(part.names[index]), std::move(served)});
    }
  }
  return opened;
}

std::expected<DatasetFiles, ErrorReport> open_dataset_files_in(const OpenFolder& folder,
                                                               const std::string& name) {
  auto found = locate_found_file(folder, name);
  if (!found) return std::unexpected(std::move(found.error()));
  return open_dataset_files(*found);
}

std::expected<DatasetFiles, ErrorReport> open_dataset_files_at(const std::filesystem::path& path) {
  auto folder = OpenFolder::open(path.parent_path());
  if (!folder) {
    // In GDAL's words, as for a missing file in a folder that is there.
    return std::unexpected(open_refusal(path, std::generic_category().message(folder.error())));
  }
  return open_dataset_files_in(*folder, path.filename().string());
}

namespace {
std::atomic<DatasetFilesSource> source{nullptr};
}  // namespace

void take_dataset_files_from(DatasetFilesSource taken) {
  source.store(taken);
}

std::expected<DatasetFiles, ErrorReport> dataset_files_at(const std::filesystem::path& path) {
  const DatasetFilesSource from = source.load();
  return from != nullptr ? from(path) : open_dataset_files_at(path);
}

}  // namespace kel_parsers::gdal_based
