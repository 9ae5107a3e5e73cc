// Helpers of the OBJ reader tests: a private folder for the files a test writes, and an import
// into the in-memory collection.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/lib/reader_import_options.hpp"
#include "kel_parsers/obj/import.hpp"
#include "kel_testing/temporary_directory.hpp"

namespace kel_parsers::obj::testing {

class ObjFolder : public ::testing::Test {
 protected:
  ObjFolder() : folder_(create()) {}

  const std::filesystem::path& folder() const { return folder_.path(); }

  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream(folder() / name, std::ios::binary) << bytes;
  }

 private:
  static kel_testing::TemporaryDirectory create() {
    auto made = kel_testing::TemporaryDirectory::create("kel-obj-reader");
    if (!made) {
      ADD_FAILURE() << made.error();
      std::abort();
    }
    return std::move(*made);
  }

  kel_testing::TemporaryDirectory folder_;
};

// What an import left: its result and the collection it opened, kept also when it failed.
struct ImportRun {
  std::expected<void, kel_geometry::ErrorReport> result;
  std::optional<kel_geometry::SubdividedGeometry> collection;

  std::string error() const { return result ? std::string() : result.error().text(); }
  const kel_geometry::Tin& tin() const {
    return std::get<kel_geometry::Tin>(collection->parts.at(0).kind);
  }
};

inline ImportRun run_import(const std::filesystem::path& folder, const std::string& file_name,
                            std::optional<ReaderImportOptions> options = std::nullopt) {
  ImportRun run{{}, std::nullopt};
  run.result = import_obj(
      folder, file_name, options,
      [&](const kel_geometry::GeometryDescription& description,
          std::vector<kel_geometry::GeometryProperty> properties)
          -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
        run.collection.emplace(description, std::move(properties));
        return &*run.collection;
      });
  return run;
}

}  // namespace kel_parsers::obj::testing
