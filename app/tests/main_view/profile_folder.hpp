// Profile folders for the main-view tests: line shapefiles written through GDAL, plus other
// files and sub-folders, in a private temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.hpp"

namespace quenby::testing {

using Field = kel_parsers::gdal_based::testing::Field;
using Value = kel_parsers::gdal_based::testing::Value;
using Row = std::vector<Value>;

class ProfileFolder {
 public:
  const std::filesystem::path& path() const { return folder_.path(); }

  // A shapefile of line features, one per row, with the given fields.
  void line_file(const std::string& name, const std::vector<Field>& fields = {},
                 const std::vector<Row>& rows = {Row{}}) const;
  void text_file(const std::string& name) const;
  void sub_folder(const std::string& name) const;

 private:
  kel_parsers::gdal_based::testing::TempFolder folder_;
};

}  // namespace quenby::testing
