// Naming the sibling files of an X3DOM binary mesh and keeping them beside the chosen file.
#include "kel_parsers/x3dombinary/file_set.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kel_testing/temporary_directory.hpp"
#include "set_files.hpp"

namespace kel_parsers::x3dombinary {
namespace {

// Checks how the index, colour and header names follow from the chosen file's name, and how a
// companion file is opened. Each row of the name table goes through file_set_names and
// header_name, and the coordinates name must come back unchanged. The replacement rule is tested
// on bare strings, while opening is tested on a real temporary folder holding a link, an ordinary
// file and a gap.
struct NameCase {
  const char* chosen;
  const char* indexes;
  const char* colours;
  const char* header;
};

class SiblingNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SiblingNames, ReplaceEveryCoordInTheFilesOwnName) {
  const FileSetNames names = file_set_names(GetParam().chosen);
  EXPECT_EQ(names.coordinates, GetParam().chosen);
  EXPECT_EQ(names.indexes, GetParam().indexes);
  EXPECT_EQ(names.colours, GetParam().colours);
  EXPECT_EQ(header_name(GetParam().chosen), GetParam().header);
}

// "coordinates.coord" holds "coord" twice, so the index name becomes "indexes" + "inates." +
// "indexes". The header name loses ".coord" with its dot, and at each occurrence: "a.coord.coord"
// gives "a", while "coordinates" keeps its start. Matching is case-sensitive.
INSTANTIATE_TEST_SUITE_P(
    Names, SiblingNames,
    ::testing::Values(
        NameCase{"mesh.coord", "mesh.indexes", "mesh.color_intern", "mesh"},
        NameCase{"coordinates.coord", "indexesinates.indexes", "color_interninates.color_intern",
                 "coordinates"},
        NameCase{"mesh.bin", "mesh.bin", "mesh.bin", "mesh.bin"},
        NameCase{"Mesh.Coord", "Mesh.Coord", "Mesh.Coord", "Mesh.Coord"},
        NameCase{"a.coord.coord", "a.indexes.indexes", "a.color_intern.color_intern", "a"},
        // A folder part of the chosen name stays as it is: siblings live beside the file.
        NameCase{"coord_set/mesh.coord", "coord_set/mesh.indexes", "coord_set/mesh.color_intern",
                 "coord_set/mesh"}));

TEST(ReplaceEvery, ScansFromTheLeftWithoutOverlap) {
  // The match at position 0 uses up two letters and leaves one, giving "ba"; a scan from the right
  // would give "ab".
  EXPECT_EQ(replace_every("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replace_every("coordcoord", "coord", "x"), "xx");
  EXPECT_EQ(replace_every("none", "coord", "x"), "none");
}

TEST(OpenSibling, RefusesALinkLeadingOutOfTheFolder) {
  auto root = kel_testing::TemporaryDirectory::create("x3d-set");
  ASSERT_TRUE(root.has_value());
  const auto folder = root->path() / "meshes";
  std::filesystem::create_directory(folder);
  testing::write_file(root->path() / "secret", "twelve bytes");
  // The relative target resolves from the link's own folder, so it reaches the existing file in
  // root, and the refusal can't be mistaken for a missing file.
  std::filesystem::create_symlink("../secret", folder / "mesh.indexes");
  testing::write_file(folder / "mesh.color_intern", "sixteen bytes...");

  auto outside = open_sibling(folder, "mesh.indexes");
  ASSERT_FALSE(outside.has_value());
  EXPECT_THAT(outside.error().text(),
              ::testing::HasSubstr("mesh.indexes is a symbolic link, which is not followed"));
  EXPECT_TRUE(open_sibling(folder, "mesh.color_intern").has_value());
  auto missing = open_sibling(folder, "gone.indexes");
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().text(),
              ::testing::HasSubstr((folder / "gone.indexes").string() + " not found"));
}

}  // namespace
}  // namespace kel_parsers::x3dombinary
