// The 2 x 1 x 1 grid package that the import tests vary: XML through libzip, arrays through HDF5,
// and datasets only declared (never written) for the hostile cases.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "folder_test.hpp"
#include "kel_geometry/node_flags.hpp"
#include "kel_parsers/resqml/resqml.hpp"
#include "kel_parsers/resqml/uuid.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "package_files.hpp"

namespace kel_parsers::resqml::test {

// Node (i, j, k) lies at (i, j, 10 k); split lines add rows at x = 100 + row.
inline std::vector<double> rank4_points(std::int64_t ni, std::int64_t nj, std::int64_t nk) {
  std::vector<double> values;
  for (std::int64_t k = 0; k <= nk; ++k)
    for (std::int64_t j = 0; j <= nj; ++j)
      for (std::int64_t i = 0; i <= ni; ++i)
        values.insert(values.end(), {double(i), double(j), 10.0 * k});
  return values;
}

// The same nodes as rows of pillars, followed by `extra_rows` split-line rows per layer.
inline std::vector<double> rank3_points(std::int64_t ni, std::int64_t nj, std::int64_t nk,
                                        std::int64_t extra_rows) {
  std::vector<double> values;
  for (std::int64_t k = 0; k <= nk; ++k) {
    for (std::int64_t j = 0; j <= nj; ++j)
      for (std::int64_t i = 0; i <= ni; ++i)
        values.insert(values.end(), {double(i), double(j), 10.0 * k});
    for (std::int64_t r = 0; r < extra_rows; ++r)
      values.insert(values.end(), {100.0 + r, 0.0, 10.0 * k});
  }
  return values;
}

inline std::optional<ReaderImportOptions> options_for(std::string_view uuid) {
  auto options = default_reader_options();
  options.sub_feature_id = parse_uuid(uuid)->bytes;
  return options;
}

struct Package {
  GridXml grid{.ni = 2, .nj = 1, .nk = 1, .cell_flags_path = "/g/CellFlags", .pillar_count = 6};
  bool parametric_grid = false;  // written without Coordinates, as no reader here can read it
  bool grid_xml_cut = false;     // only the first half of the grid's part is written
  std::vector<std::string> grid_relationships;
  std::vector<ObjectPart> others{
      {"LocalDepth3dCrs", std::string(kCrsUuid), depth_crs_xml(kCrsUuid, 23031), {"Hdf5File"}}};
  std::vector<Dataset> datasets{
      {"/g/Points", {2, 2, 3, 3}, rank4_points(2, 1, 1)},
      {"/g/CellFlags", {1, 1, 2}, std::vector<std::uint8_t>{1, 0}},
  };
  std::vector<DeclaredDataset> declared;  // after `datasets`, never written
  std::string part_folder;                // "" for parts at the top of the archive

  void write(const std::filesystem::path& folder) const {
    std::string grid_part = parametric_grid ? parametric_grid_xml(grid) : grid_xml(grid);
    if (grid_xml_cut) grid_part.resize(grid_part.size() / 2);
    std::vector<ObjectPart> parts{
        {"IjkGridRepresentation", grid.uuid, std::move(grid_part), grid_relationships}};
    parts.insert(parts.end(), others.begin(), others.end());
    write_package(folder, "model", parts, datasets, {}, part_folder);
    declare_hdf5_datasets(folder / "model.h5", declared);
  }
};

class ImportFixture : public FolderTest {
 protected:
  auto import(const Package& package,
              std::optional<ReaderImportOptions> options = options_for(kGridUuid)) {
    package.write(folder_->path());
    return parse_file(folder_->path(), "model.epc", std::move(options), InMemoryTarget{}).get();
  }
  std::string outcome(const Package& package,
                      std::optional<ReaderImportOptions> options = options_for(kGridUuid)) {
    auto result = import(package, std::move(options));
    return result ? "ok" : result.error().text();
  }
  static const kel_geometry::SGrid& sgrid(const kel_geometry::SubdividedGeometry& collection) {
    return std::get<kel_geometry::SGrid>(collection.parts.at(0).kind);
  }
  static std::vector<std::uint32_t> node_flags(const kel_geometry::SGrid& grid) {
    return kel_geometry::words_from_be_bytes(grid.node_flags->flag_data());
  }
};

}  // namespace kel_parsers::resqml::test
