// Shared helpers for the OBJ loader tests: both float types, in-memory loads, temp folders.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "obj/loader.hpp"

namespace obj::testing {

using FloatTypes = ::testing::Types<float, double>;

template <ObjFloat F>
std::expected<ObjLoadResult<F>, ObjLoadError> load(
    std::string_view text, const ObjLoadOptions& options = kTriangleMeshOptions,
    const MaterialLoader& materials = {}) {
  return load_obj_models<F>(text, options, materials);
}

// The single model of `text`; fails the test when the load fails or cuts more models.
template <ObjFloat F>
ObjMesh<F> single_mesh(std::string_view text,
                       const ObjLoadOptions& options = kTriangleMeshOptions) {
  auto result = load<F>(text, options);
  if (!result) {
    ADD_FAILURE() << "load failed with " << result.error() << " for:\n" << text;
    return {};
  }
  if (result->models.size() != 1) {
    ADD_FAILURE() << result->models.size() << " models for:\n" << text;
    return {};
  }
  return result->models.front().mesh;
}

template <ObjFloat F>
std::vector<F> values(std::initializer_list<double> list) {
  std::vector<F> out;
  for (const double v : list) out.push_back(static_cast<F>(v));
  return out;
}

inline ObjMaterial named_material(std::string name) {
  ObjMaterial material;
  material.name = std::move(name);
  return material;
}

// A fresh folder under the system temp folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "obj-loader-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

  std::filesystem::path write(const std::filesystem::path& name, std::string_view content) const {
    const auto file = path_ / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace obj::testing
