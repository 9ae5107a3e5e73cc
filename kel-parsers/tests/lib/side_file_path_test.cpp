// Side-file names stay inside the folder of the file that names them.
#include "kel_parsers/lib/side_file_path.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace kel_parsers {
namespace {

class ResolveSideFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("kel_side_" + std::to_string(::getpid()));
    folder_ = root_ / "objects";
    std::filesystem::create_directories(folder_ / "sub");
    std::filesystem::create_directories(root_ / "elsewhere");
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::filesystem::path root_;
  std::filesystem::path folder_;
};

TEST_F(ResolveSideFile, KeepsNamesBelowTheFolderAndReadsBackslashesAsSeparators) {
  EXPECT_EQ(resolve_side_file(folder_, "a@@").value(), std::filesystem::path("a@@"));
  EXPECT_EQ(resolve_side_file(folder_, "sub/a.bin").value(), std::filesystem::path("sub/a.bin"));
  EXPECT_EQ(resolve_side_file(folder_, "sub\\a.bin").value(), std::filesystem::path("sub/a.bin"));
}

TEST_F(ResolveSideFile, RefusesNamesThatLeaveTheFolder) {
  for (const std::string_view name : {"/etc/passwd", "../elsewhere/a", "sub/../../a", "..\\a",
                                      "C:\\data\\a", "\\\\server\\a", ""}) {
    const auto result = resolve_side_file(folder_, name);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error().text(),
              "invalid file : '" + std::string(name) + " is outside the folder of its file'");
  }
}

TEST_F(ResolveSideFile, RefusesALinkThatPointsOutOfTheFolder) {
  std::filesystem::create_directory_symlink(root_ / "elsewhere", folder_ / "link");
  EXPECT_FALSE(resolve_side_file(folder_, "link/a.bin").has_value());
  std::filesystem::create_directory_symlink(folder_ / "sub", folder_ / "inner");
  EXPECT_TRUE(resolve_side_file(folder_, "inner/a.bin").has_value());
}

// Files that a library opens by path are checked the same way, and must be regular files: a FIFO
// is refused without waiting for a writer.
TEST_F(ResolveSideFile, FilesNamedAfterAnotherFileStayInsideAndAreRegular) {
  std::ofstream(folder_ / "x.dbf") << "values";
  std::ofstream(root_ / "elsewhere" / "x.dbf") << "secret";
  std::filesystem::create_symlink("x.dbf", folder_ / "alias.dbf");
  std::filesystem::create_symlink(root_ / "elsewhere" / "x.dbf", folder_ / "escape.dbf");
  std::filesystem::create_symlink("/dev/zero", folder_ / "zero.dbf");
  ASSERT_EQ(::mkfifo((folder_ / "pipe.dbf").c_str(), 0600), 0);

  for (const char* name : {"x.dbf", "alias.dbf"}) {
    const auto file = open_file_in_folder(folder_, name);
    ASSERT_TRUE(file.has_value()) << name << ": " << file.error().text();
    EXPECT_GE(file->descriptor(), 0);
  }
  struct Case {
    std::filesystem::path name;
    std::string text;
  };
  const std::string in = folder_.string() + "/";
  for (const Case& c : std::vector<Case>{
           {"escape.dbf", "escape.dbf is outside the folder of its file"},
           {"../elsewhere/x.dbf", "../elsewhere/x.dbf is outside the folder of its file"},
           {root_ / "elsewhere" / "x.dbf",
            (root_ / "elsewhere" / "x.dbf").string() + " is outside the folder of its file"},
           {"pipe.dbf", in + "pipe.dbf is no file!"},
           {"zero.dbf", "zero.dbf is outside the folder of its file"},
           {"sub", in + "sub is no file!"},
           {"missing.dbf", in + "missing.dbf not found"},
       }) {
    const auto file = open_file_in_folder(folder_, c.name);
    ASSERT_FALSE(file.has_value()) << c.name;
    EXPECT_EQ(file.error().text(), "invalid file : '" + c.text + "'");
  }
}

}  // namespace
}  // namespace kel_parsers
