// "mtllib" libraries on disk: found beside the OBJ file, never outside its folder.
#include "obj/folder_material_loader.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "test_support.hpp"

namespace obj {
namespace {

using testing::TempFolder;

// Loads material libraries from a real temporary folder through folder_material_loader and checks
// which names it accepts. The fixture lays out a model folder with libraries in it and one valid
// library just outside, and the tests add links, special files or an OBJ file before they call the
// loader. Refusals are expected as OpenFileFailed, whatever their reason. The last fixture test
// runs the whole path from an OBJ file on disk to the material id of its mesh.
constexpr std::string_view kLibrary = "newmtl red\nKd 1 0 0\n";

class FolderMaterialLoader : public ::testing::Test {
 protected:
  FolderMaterialLoader() {
    std::filesystem::create_directories(model_folder());
    root_.write("model/red.mtl", kLibrary);
    root_.write("model/sub/red.mtl", kLibrary);
    // This file exists and holds the same valid text as the others, so a refusal to load it comes
    // from where it lies, not from what it contains.
    root_.write("outside.mtl", kLibrary);
  }

  std::filesystem::path model_folder() const { return root_.path() / "model"; }

  // Builds a new loader for each call and passes it the name as an "mtllib" statement would give
  // it.
  std::expected<MaterialLibrary, ObjLoadError> load(std::string_view name) const {
    return folder_material_loader(model_folder())(name);
  }

  TempFolder root_;
};

TEST_F(FolderMaterialLoader, LoadsLibrariesBesideTheObjFileAndInItsSubfolders) {
  for (const std::string_view name : {"red.mtl", "./red.mtl", "sub/red.mtl", "sub/./red.mtl"}) {
    const auto library = load(name);
    ASSERT_TRUE(library.has_value()) << name << ": " << library.error();
    ASSERT_EQ(library->materials.size(), 1U);
    EXPECT_EQ(library->materials[0].diffuse, (std::array{1.0F, 0.0F, 0.0F}));
  }
}

TEST_F(FolderMaterialLoader, RefusesNamesThatLeaveTheFolder) {
  // The string needs a name of its own because the list below holds only views; a view of a
  // temporary would dangle.
  const std::string absolute = (root_.path() / "outside.mtl").string();
  // "sub/../red.mtl" would end at a library inside the folder and is still refused, so a ".." step
  // is enough to reject a name.
  for (const std::string_view name :
       {std::string_view(absolute), std::string_view("../outside.mtl"),
        std::string_view("sub/../red.mtl"), std::string_view("sub/../../outside.mtl")}) {
    EXPECT_EQ(load(name), std::unexpected(ObjLoadError::OpenFileFailed)) << name;
  }
}

TEST_F(FolderMaterialLoader, RefusesALinkThatLeadsOutOfTheFolder) {
  // None of these names contains "..", so the place a link leads to has to decide. A link to a
  // file and a link to a folder above are both refused, while alias.mtl stays inside and loads.
  std::filesystem::create_symlink(root_.path() / "outside.mtl", model_folder() / "escape.mtl");
  std::filesystem::create_directory_symlink(root_.path(), model_folder() / "up");
  std::filesystem::create_symlink(model_folder() / "red.mtl", model_folder() / "alias.mtl");
  EXPECT_EQ(load("escape.mtl"), std::unexpected(ObjLoadError::OpenFileFailed));
  EXPECT_EQ(load("up/outside.mtl"), std::unexpected(ObjLoadError::OpenFileFailed));
  EXPECT_TRUE(load("alias.mtl").has_value());
}

TEST_F(FolderMaterialLoader, RefusesWhatIsNotASmallRegularFile) {
  std::filesystem::create_directory(model_folder() / "folder.mtl");
  // Opening a pipe for reading normally blocks until a writer appears, so a loader that simply
  // opened it would hang this test.
  ASSERT_EQ(::mkfifo((model_folder() / "pipe.mtl").c_str(), 0600), 0);
  // The file begins with a valid library and is then stretched to one byte over the limit, so its
  // size alone must cause the refusal.
  const auto big = root_.write("model/big.mtl", kLibrary);
  std::filesystem::resize_file(big, kMaxMaterialLibraryBytes + 1);  // sparse, costs no space
  for (const std::string_view name : {"missing.mtl", "folder.mtl", "pipe.mtl", "big.mtl"}) {
    EXPECT_EQ(load(name), std::unexpected(ObjLoadError::OpenFileFailed)) << name;
  }
}

TEST_F(FolderMaterialLoader, AnEmptyFolderMeansTheCurrentOne) {
  // The outcome depends on the directory the test is started from, hence the two branches below.
  const auto resolved = resolve_in_folder({}, "CMakeLists.txt");
  const auto here = std::filesystem::current_path() / "CMakeLists.txt";
  if (std::filesystem::exists(here)) {
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, std::filesystem::canonical(here));
  } else {
    EXPECT_EQ(resolved, std::unexpected(ObjLoadError::OpenFileFailed));
  }
}

TEST_F(FolderMaterialLoader, AnObjFileOnDiskGetsItsMaterials) {
  // The second library is refused without failing the load. It also defines "red", so a list of
  // exactly one material shows that nothing came from it.
  const auto obj_path = root_.write(
      "model/section.obj",
      "mtllib red.mtl\nmtllib ../outside.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
  auto file = FileSource::open(obj_path);
  ASSERT_TRUE(file.has_value());
  const auto result =
      load_obj_models<double>(*file, kTriangleMeshOptions, folder_material_loader(model_folder()));
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->materials.has_value());
  ASSERT_EQ(result->materials->size(), 1U);
  ASSERT_EQ(result->models.size(), 1U);
  EXPECT_EQ(result->models[0].mesh.material_id, 0U);
}

TEST(MtlFile, AMissingFileFailsToOpen) {
  EXPECT_EQ(load_mtl_file("/nonexistent/folder/x.mtl"),
            std::unexpected(ObjLoadError::OpenFileFailed));
}

}  // namespace
}  // namespace obj
