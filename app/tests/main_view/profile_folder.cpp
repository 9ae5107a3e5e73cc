// Writing profile folders.
#include "profile_folder.hpp"

#include <fstream>

namespace quenby::testing {

// Fills a test's temporary folder with line shapefiles, text files and sub-folders, all placed
// under the path of the one TempFolder the object holds.
void ProfileFolder::line_file(const std::string& name, const std::vector<Field>& fields,
                              const std::vector<Row>& rows) const {
  kel_parsers::gdal_based::testing::Layer layer{.name = std::filesystem::path(name).stem(),
                                                .geometry_type = wkbLineString,
                                                .epsg = std::nullopt,
                                                .fields = fields,
                                                .rows = {}};
  double offset = 0;
  for (const auto& values : rows) {
    // Start points move 10 units per row while the end stays at (100, -50): row 0 starts at x = 0,
    // row 1 at x = 10. Without rows the layer has no features.
    layer.rows.push_back({"LINESTRING (" + std::to_string(offset) + " 0,100 -50)", values});
    offset += 10;
  }
  kel_parsers::gdal_based::testing::write_shapefile(folder_.path() / name, layer);
}

void ProfileFolder::text_file(const std::string& name) const {
  std::ofstream(folder_.path() / name) << "notes";
}

void ProfileFolder::sub_folder(const std::string& name) const {
  std::filesystem::create_directory(folder_.path() / name);
}

}  // namespace quenby::testing
