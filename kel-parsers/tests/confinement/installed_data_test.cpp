// Which paths count as lying in a library's installed data folder, the one place GDAL's local
// file system and PROJ's file access still read from.
#include "kel_parsers/confinement/installed_data.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kel_testing/temporary_directory.hpp"

namespace kel_parsers::confinement {
namespace {

namespace fs = std::filesystem;

// Each name a library could be made to ask for against a data folder: only the folder and what
// lies below it by plain components are in it, however the text around the folder's name reads.
TEST(InstalledData, APathLiesInTheFolderOnlyByPlainComponentsBelowIt) {
  const std::string data = "/opt/kq/share/proj";
  const struct {
    std::string path;
    bool inside;
  } cases[] = {
      {data, true},
      {data + "/proj.db", true},
      {data + "/grids/ntv2_0.gsb", true},
      {data + "-evil/proj.db", false},
      {data + "evil", false},
      {data + "/../proj.db", false},
      {data + "/grids/../../../etc/passwd", false},
      {data + "/./proj.db", false},
      {data + "//proj.db", false},
      {data + "/grids/", false},
      {data + "/", false},
      {"/opt/kq/share", false},
      {"opt/kq/share/proj/proj.db", false},
      {"./proj.db", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(lies_in_folder(c.path, data), c.inside);
  }
  // A folder that could not be found holds nothing, not every path.
  EXPECT_FALSE(lies_in_folder("/etc/passwd", ""));
  EXPECT_FALSE(lies_in_folder("", ""));
}

// The check reads names, not the disk: a link below the data folder was put there by whoever
// installed the data, and what it leads to is read as the installation's own. A file's content
// cannot make such a link; it can only name a path, and no name with "." or ".." leaves the folder.
TEST(InstalledData, ALinkBelowTheFolderIsTheInstallationsOwn) {
  auto root = kel_testing::TemporaryDirectory::create("kq-installed-data");
  ASSERT_TRUE(root.has_value()) << root.error();
  const fs::path data = root->path() / "data";
  fs::create_directories(data);
  fs::create_directories(root->path() / "elsewhere");
  fs::create_directory_symlink(root->path() / "elsewhere", data / "linked");
  EXPECT_TRUE(lies_in_folder((data / "linked" / "grid.gsb").string(), data.string()));
  EXPECT_FALSE(lies_in_folder((data / "linked" / ".." / ".." / "elsewhere" / "grid.gsb").string(),
                              data.string()));
}

TEST(InstalledData, PlainComponentsAreNamesAlone) {
  const struct {
    std::string path;
    bool plain;
  } cases[] = {
      {"proj.db", true}, {"grids/ntv2_0.gsb", true}, {"", false},     {"/proj.db", false},
      {"grids/", false}, {"grids//x", false},        {".", false},    {"..", false},
      {"./x", false},    {"grids/../x", false},      {"x/..", false}, {"...", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(has_plain_components(c.path), c.plain);
  }
}

}  // namespace
}  // namespace kel_parsers::confinement
