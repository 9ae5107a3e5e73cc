// The header inspection of SFS and SFSPLUS files: name, kind of the first keyword, side file
// properties for SFSPLUS.
#include "kel_parsers/sfs/header.hpp"

#include <gtest/gtest.h>

#include "kel_parsers/sfs/property_file.hpp"
#include "kel_parsers/sfs/sfs.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "sfs_samples.hpp"

namespace kel_parsers::sfs {
namespace {

using testing::write_file;

TEST(SfsGeometryKind, FollowsTheFirstKeyword) {
  // Several keywords share a kind: a trianglenet counts as a tin, and a multipolygon as a
  // tetrahedral geometry like a tetrahedronnet. A geometrycollection is a valid header of kind
  // Undefined, not an error. Blank text before the keyword is skipped.
  const std::pair<std::string, GeometryKind> kinds[] = {
      {"tin (", GeometryKind::Tin},
      {"trianglenet z (", GeometryKind::Tin},
      {"multipoint (", GeometryKind::PointSet},
      {"multilinestring EMPTY", GeometryKind::MultiLine},
      {"multipolygon (", GeometryKind::Tetrahedral},
      {"tetrahedronnet z (", GeometryKind::Tetrahedral},
      {"geometrycollection (", GeometryKind::Undefined},
      {"\r\n tin (", GeometryKind::Tin},
  };
  // An `expected` equals a plain value only when it holds one, so this comparison also fails if an
  // error came back.
  for (const auto& [text, kind] : kinds) EXPECT_EQ(read_sfs_geometry_kind(text), kind) << text;
  // These keywords are recognised but refused by the header inspection, with a different text from
  // that for unknown words below. The geometry reader itself does accept files made of them.
  for (const std::string text :
       {"point (", "linestring (", "polygon (", "polyhedralsurface (", "triangle ("}) {
    const auto kind = read_sfs_geometry_kind(text);
    ASSERT_FALSE(kind.has_value()) << text;
    EXPECT_EQ(kind.error().text(), "Malformated SFS file. Cannot parse header.");
  }
  // The whole word has to match in lower case: "tins" is not read as "tin" with something after
  // it. A byte order mark is not skipped as blank text is.
  for (const std::string text : {"", "\xef\xbb\xbftin (", "TIN (", "tins ("}) {
    const auto kind = read_sfs_geometry_kind(text);
    ASSERT_FALSE(kind.has_value()) << text;
    EXPECT_EQ(kind.error().text(), "Invalid SFS geometry.");
  }
}

// The extensions are cut out wherever they stand, not just at the end: "a.SFS.b.SFSP" loses both
// and becomes "a.b". The longer one has to be matched first, since cutting ".SFS" from
// "tin_12.SFSP" would leave "tin_12P".
TEST(SfsHeaderName, DropsUpperCaseExtensionsOnly) {
  EXPECT_EQ(header_name("tin_12.SFSP"), "tin_12");
  EXPECT_EQ(header_name("a.SFS"), "a");
  EXPECT_EQ(header_name("x.sfs"), "x.sfs");
  EXPECT_EQ(header_name("a.SFS.b.SFSP"), "a.b");
}

// GoogleTest builds a new fixture for each test, so each has its own folder and file names may
// repeat between tests.
class SfsHeader : public ::testing::Test {
 protected:
  void write(const std::string& name, std::string_view text) const {
    write_file(folder_.path() / name, text);
  }
  // Runs the SFSPLUS entry, which looks for a side file, or the plain one, which does not.
  // Undefined as the expected kind lets other kinds through: a point set asked for this way is
  // still listed.
  std::expected<std::vector<FileHeader>, kel_geometry::ErrorReport> inspect(
      const std::string& name, bool sfsplus, GeometryKind expected = GeometryKind::Undefined) {
    return sfsplus ? parse_sfsplus_header(folder_.path(), name, expected)
                   : parse_header(folder_.path(), name, expected);
  }
  kel_testing::TemporaryDirectory folder_ = *kel_testing::TemporaryDirectory::create("sfs-header");
};

TEST_F(SfsHeader, ListsTheSideFilesPropertiesForSfsplus) {
  write("tin_12.SFSP", "tin (((0 0, 1 0, 0 1, 0 0)))");
  // The side file's name gets "_property" before the number, not after it. "float" means 64 bits
  // and "float 4 bytes" 32. The text stops right after the left paren, which is enough here
  // because the inspection needs no values.
  write("tin_property_12.SFSP", "depth;label;n;ok;thin\nfloat;string;int;bool;float 4 bytes\n(");
  const auto plus = inspect("tin_12.SFSP", true, GeometryKind::Tin);
  ASSERT_TRUE(plus.has_value()) << plus.error().text();
  ASSERT_EQ(plus->size(), 1u);
  const FileHeader& header = plus->front();
  EXPECT_EQ(header.name, "tin_12");
  EXPECT_EQ(header.geometry_kind, GeometryKind::Tin);
  EXPECT_EQ(header.properties,
            (std::vector<HeaderProperty>{{"depth", PropertyType::Float64, false},
                                         {"label", PropertyType::String, false},
                                         {"n", PropertyType::Int64, false},
                                         {"ok", PropertyType::Bool, false},
                                         {"thin", PropertyType::Float32, false}}));
  EXPECT_EQ(header.z_axis_type, ZAxisType::Any);
  EXPECT_EQ(header.object_start, -1);

  // The same file through the plain entry: the side file is still there, yet no properties are
  // listed.
  const auto plain = inspect("tin_12.SFSP", false);
  ASSERT_TRUE(plain.has_value()) << plain.error().text();
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ(plain->front().name, "tin_12");
  EXPECT_TRUE(plain->front().properties.empty());
}

TEST_F(SfsHeader, AnotherExpectedKindGivesNoHeader) {
  write("t.sfsp", "tin EMPTY");
  // This side file would be an error if it were parsed. The inspection succeeds, so a geometry of
  // another kind is dropped before its side file matters, and the result is an empty list rather
  // than an error.
  write("t_property.sfsp", "broken");
  const auto headers = inspect("t.sfsp", true, GeometryKind::PointSet);
  ASSERT_TRUE(headers.has_value()) << headers.error().text();
  EXPECT_TRUE(headers->empty());
  write("c.sfs", "geometrycollection EMPTY");
  // A geometrycollection has kind Undefined and passes whatever kind is expected, even one as
  // unrelated as Voxet.
  const auto any = inspect("c.sfs", false, GeometryKind::Voxet);
  ASSERT_TRUE(any.has_value());
  ASSERT_EQ(any->size(), 1u);
  EXPECT_EQ(any->front().geometry_kind, GeometryKind::Undefined);
}

// A missing side file is no error. The name keeps its extension because it is in lower case.
TEST_F(SfsHeader, WithoutASideFileThereAreNoProperties) {
  write("m.sfsp", "multipoint ((1 2))");
  const auto headers = inspect("m.sfsp", true);
  ASSERT_TRUE(headers.has_value()) << headers.error().text();
  ASSERT_EQ(headers->size(), 1u);
  EXPECT_EQ(headers->front().name, "m.sfsp");
  EXPECT_EQ(headers->front().geometry_kind, GeometryKind::PointSet);
  EXPECT_TRUE(headers->front().properties.empty());
}

TEST_F(SfsHeader, ASideFileLinkedFromOutsideIsRefusedOnlyWhereItIsRead) {
  auto outside = kel_testing::TemporaryDirectory::create("sfs-header-outside");
  ASSERT_TRUE(outside.has_value());
  // The linked file is a well-formed property file, so the link itself is the one reason left for
  // a refusal.
  write_file(outside->path() / "secret.sfs", "depth\nfloat\n(1)");
  write("model.sfs", "multipoint ((1 2))");
  std::filesystem::create_symlink(outside->path() / "secret.sfs",
                                  folder_.path() / "model_property.sfs");
  // The SFS inspection never opens the side file, so where it leads is no concern of it.
  const auto plain = inspect("model.sfs", false);
  ASSERT_TRUE(plain.has_value()) << plain.error().text();
  ASSERT_EQ(plain->size(), 1u);
  EXPECT_EQ(plain->front().geometry_kind, GeometryKind::PointSet);
  EXPECT_TRUE(plain->front().properties.empty());

  const auto plus = inspect("model.sfs", true);
  ASSERT_FALSE(plus.has_value());
  EXPECT_EQ(plus.error().text(),
            "invalid file : 'model_property.sfs is a symbolic link, which is not followed'");
}

// `side` is the text of the property file; without a value no such file is written.
TEST_F(SfsHeader, ReportsEachRefusalWithItsText) {
  struct Case {
    std::string geometry;
    std::optional<std::string> side;
    std::string error;
  };
  // The left paren must be the first character of the third line, so a blank before it is refused.
  // The first two lines may come in either order: "float;int" over "a;b;c" is read as two types
  // for three names. Where both lines consist of type words, as in "int;int" over "float;string",
  // the order cannot be told and the header is ambiguous.
  const Case cases[] = {
      {"", std::nullopt, "Invalid SFS geometry."},
      {"\xef\xbb\xbf"
       "tin EMPTY",
       std::nullopt, "Invalid SFS geometry."},
      {"point (1 2)", std::nullopt, "Malformated SFS file. Cannot parse header."},
      {"tin EMPTY", "depth\nfloat\n", "Missing initial left paren"},
      {"tin EMPTY", "depth\nfloat\n (", "Missing initial left paren"},
      {"tin EMPTY", ";\nfloat\n(", "Invalid property file"},
      {"tin EMPTY", "float;int\na;b;c\n(",
       "Property types and names do not match: Something is missing."},
      {"tin EMPTY", "a;b\nfloat;real\n(", "Unknown property type detected."},
      {"tin EMPTY", "int;int\nfloat;string\n(", std::string(kAmbiguousHeader)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometry + " / " + c.side.value_or("-"));
    // The cases share one folder, so the side file of the case before has to go. Removing a file
    // that does not exist is no error.
    std::filesystem::remove(folder_.path() / "g_property.sfsp");
    write("g.sfsp", c.geometry);
    if (c.side) write("g_property.sfsp", *c.side);
    const auto headers = inspect("g.sfsp", true);
    ASSERT_FALSE(headers.has_value());
    EXPECT_EQ(headers.error().text(), c.error);
  }
  const auto missing = inspect("none.sfs", false);
  ASSERT_FALSE(missing.has_value());
  // The opener's own error, unchanged.
  EXPECT_EQ(missing.error().text(),
            "invalid file : '" + (folder_.path() / "none.sfs").string() + " not found'");
  // The file exists and starts with a valid keyword; it is the name without an extension that is
  // refused.
  write("noext", "tin EMPTY");
  const auto no_extension = inspect("noext", true);
  ASSERT_FALSE(no_extension.has_value());
  EXPECT_EQ(no_extension.error().text(), "Invalid filename (no extension)");
}

}  // namespace
}  // namespace kel_parsers::sfs
