// The file a user chose is followed through its links to the real file, once: the folder that
// holds that file is where its side files are looked for.
#include "kel_parsers/lib/chosen_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kel_parsers {
namespace {

namespace fs = std::filesystem;

class FollowChosenFile : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kel_chosen_" + std::to_string(::getpid()));
    fs::create_directories(root_ / "project");
    fs::create_directories(root_ / "disk" / "cubes");
    std::ofstream(root_ / "disk" / "cubes" / "cube.sgy") << "traces";
    std::ofstream(root_ / "project" / "plain.sgy") << "traces";
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path project() const { return root_ / "project"; }
  fs::path root_;
};

TEST_F(FollowChosenFile, ALinkLeadsToTheRealFileThroughEveryHop) {
  const fs::path real = fs::canonical(root_ / "disk" / "cubes" / "cube.sgy");
  fs::create_symlink(real, project() / "cube.sgy");
  fs::create_symlink("cube.sgy", project() / "second_hop.sgy");
  fs::create_directory_symlink(root_ / "disk" / "cubes", root_ / "disk" / "latest");
  fs::create_symlink(fs::path("..") / "disk" / "latest" / "cube.sgy", project() / "relative.sgy");
  for (const char* name : {"cube.sgy", "second_hop.sgy", "relative.sgy"}) {
    const auto followed = follow_chosen_file(project() / name);
    ASSERT_TRUE(followed.has_value()) << name << ": " << followed.error().text();
    EXPECT_EQ(*followed, real) << name;
  }
}

// Anything but a link keeps the path it was chosen by: readers store it as the name of what they
// import, and a missing file is reported by each reader in its own words.
TEST_F(FollowChosenFile, AnythingButALinkKeepsItsPath) {
  fs::create_directory_symlink(project(), root_ / "linked_project");
  for (const fs::path& kept : {project() / "plain.sgy", root_ / "linked_project" / "plain.sgy",
                               project() / "missing.sgy", project(), fs::path("relative.sgy")}) {
    EXPECT_EQ(follow_chosen_file(kept).value(), kept);
  }
}

TEST_F(FollowChosenFile, ALinkThatLeadsNowhereIsNotFound) {
  fs::create_symlink(root_ / "disk" / "gone.sgy", project() / "dangling.sgy");
  fs::create_symlink("loop_b.sgy", project() / "loop_a.sgy");
  fs::create_symlink("loop_a.sgy", project() / "loop_b.sgy");
  for (const char* name : {"dangling.sgy", "loop_a.sgy"}) {
    const auto followed = follow_chosen_file(project() / name);
    ASSERT_FALSE(followed.has_value()) << name;
    EXPECT_EQ(followed.error().text(),
              "invalid file : '" + (project() / name).string() + " not found'");
  }
}

}  // namespace
}  // namespace kel_parsers
