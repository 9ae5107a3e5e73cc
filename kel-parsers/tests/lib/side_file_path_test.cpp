// Side-file names stay inside the folder of the file that names them.
#include "kel_parsers/lib/side_file_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace
}  // namespace kel_parsers
