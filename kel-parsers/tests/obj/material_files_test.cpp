// "mtllib" libraries on disk: found beside the OBJ file, never outside its folder, never through
// a symbolic link.
#include "kel_parsers/obj/material_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "kel_testing/temporary_directory.hpp"
#include "obj/load_options.hpp"

namespace kel_parsers::obj {
namespace {

using ::obj::MaterialLibrary;
using ::obj::ObjLoadError;

// A valid library of one material. The same text is used inside and outside the model folder, so a
// refusal can come only from where or what the file is, not from its content.
constexpr std::string_view kLibrary = "newmtl red\nKd 1 0 0\n";

// Lays out a model folder with a library beside the model and one in "sub", plus "outside.mtl" one
// level up, which a loader for the model folder must not reach.
class FolderMaterialLoader : public ::testing::Test {
 protected:
  // The folders come first because an ofstream does not create missing ones. root_ is ready by
  // then, since members are initialised before the constructor body runs.
  FolderMaterialLoader() {
    std::filesystem::create_directories(model_folder() / "sub");
    write("model/red.mtl", kLibrary);
    write("model/sub/red.mtl", kLibrary);
    write("outside.mtl", kLibrary);
  }

  std::filesystem::path model_folder() const { return root_.path() / "model"; }

  // Names are relative to the root, not to the model folder. The temporary stream closes at the
  // end of its statement, so the bytes are written out before the path is returned.
  std::filesystem::path write(const std::string& name, std::string_view text) const {
    const auto path = root_.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // folder_material_loader returns a callable bound to a folder; it is made anew for each name.
  std::expected<MaterialLibrary, ObjLoadError> load(std::string_view name) const {
    return folder_material_loader(model_folder())(name);
  }

  kel_testing::TemporaryDirectory root_ = *kel_testing::TemporaryDirectory::create("obj-mtl");
};

TEST_F(FolderMaterialLoader, LoadsLibrariesBesideTheObjFileAndInItsSubfolders) {
  for (const std::string_view name : {"red.mtl", "./red.mtl", "sub/red.mtl", "sub/./red.mtl"}) {
    const auto library = load(name);
    ASSERT_TRUE(library.has_value()) << name << ": " << library.error();
    ASSERT_EQ(library->materials.size(), 1U);
    EXPECT_EQ(library->materials[0].diffuse, (std::array{1.0F, 0.0F, 0.0F}));
  }
}

// "sub/../red.mtl" would end up inside the folder and is refused all the same: a ".." anywhere in
// the name is enough.
TEST_F(FolderMaterialLoader, RefusesNamesThatLeaveTheFolder) {
  // Kept in a named string because the list below holds only a view of it.
  const std::string absolute = (root_.path() / "outside.mtl").string();
  for (const std::string_view name :
       {std::string_view(absolute), std::string_view("../outside.mtl"),
        std::string_view("sub/../red.mtl"), std::string_view("sub/../../outside.mtl")}) {
    EXPECT_EQ(load(name), std::unexpected(ObjLoadError::OpenFileFailed)) << name;
  }
}

// A link is not followed, wherever it leads: one put in place of a library between a check and
// the open could lead anywhere.
TEST_F(FolderMaterialLoader, RefusesEveryLink) {
  std::filesystem::create_symlink(root_.path() / "outside.mtl", model_folder() / "escape.mtl");
  std::filesystem::create_directory_symlink(root_.path(), model_folder() / "up");
  // This link leads to a library that loads under its own name, so being a link is the only ground
  // for refusing it. "up" covers a link in the middle of a path.
  std::filesystem::create_symlink(model_folder() / "red.mtl", model_folder() / "alias.mtl");
  for (const std::string_view name : {"escape.mtl", "up/outside.mtl", "alias.mtl"}) {
    EXPECT_EQ(load(name), std::unexpected(ObjLoadError::OpenFileFailed)) << name;
  }
}

TEST_F(FolderMaterialLoader, RefusesWhatIsNotASmallRegularFile) {
  std::filesystem::create_directory(model_folder() / "folder.mtl");
  // Opening a pipe for reading normally waits for a writer, and there is none here. A loader that
  // did so would hang the test rather than fail it.
  ASSERT_EQ(::mkfifo((model_folder() / "pipe.mtl").c_str(), 0600), 0);
  const auto big = write("model/big.mtl", kLibrary);
  // One byte over the limit is the smallest size that has to be refused.
  std::filesystem::resize_file(big, ::obj::kMaxMaterialLibraryBytes + 1);  // sparse, costs no space
  for (const std::string_view name : {"missing.mtl", "folder.mtl", "pipe.mtl", "big.mtl"}) {
    EXPECT_EQ(load(name), std::unexpected(ObjLoadError::OpenFileFailed)) << name;
  }
}

TEST_F(FolderMaterialLoader, AnEmptyFolderMeansTheCurrentOne) {
  const auto here = std::filesystem::current_path();
  // The current folder belongs to the whole process. It is put back before the first assertion,
  // because a failing ASSERT returns at once and would leave later tests in the wrong place.
  std::filesystem::current_path(model_folder());
  const auto library = folder_material_loader({})("red.mtl");
  std::filesystem::current_path(here);
  ASSERT_TRUE(library.has_value()) << library.error();
  EXPECT_EQ(library->materials.size(), 1U);
}

// Takes the loader through a complete load of an OBJ file. The second library is refused, yet the
// first one's material still arrives and the model refers to it as number 0.
TEST_F(FolderMaterialLoader, AnObjFileOnDiskGetsItsMaterials) {
  const auto obj_path = write(
      "model/section.obj",
      "mtllib red.mtl\nmtllib ../outside.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
  auto file = ::obj::FileSource::open(obj_path);
  ASSERT_TRUE(file.has_value());
  const auto result = ::obj::load_obj_models<double>(*file, ::obj::kTriangleMeshOptions,
                                                     folder_material_loader(model_folder()));
  ASSERT_TRUE(result.has_value());
  // The materials have a result of their own inside the loaded file, so success of the load alone
  // does not show that a library was read.
  ASSERT_TRUE(result->materials.has_value());
  ASSERT_EQ(result->materials->size(), 1U);
  ASSERT_EQ(result->models.size(), 1U);
  EXPECT_EQ(result->models[0].mesh.material_id, 0U);
}

}  // namespace
}  // namespace kel_parsers::obj
