// The SFS reader's import body and navigation-line entries on files in a folder: the side file
// found by its name, read before the collection opens, its values in the last part, declared
// properties, and the failures of each step.
#include <gtest/gtest.h>

#include "kel_parsers/sfs/sfs.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "sfs_samples.hpp"

namespace kel_parsers::sfs {
namespace {

using namespace testing;
using kel_geometry::NumericColumn;
using kel_geometry::OptionalColumn;
using kel_geometry::PropertyData;

// The tests write geometry and side files into a folder of their own and read them through the
// public entries, or through import_sfs where the opening of the collection is what matters.
class SfsImport : public ::testing::Test {
 protected:
  void write(const std::string& name, std::string_view text) const {
    write_file(folder_.path() / name, text);
  }

  // The mode picks the entry, not the file extension. `get()` waits for the import to finish, so
  // the caller sees the complete geometry or its error.
  std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> import(
      const std::string& name, SfsParseMode mode = SfsParseMode::SfsPlus,
      std::optional<ReaderImportOptions> options = std::nullopt) {
    if (mode == SfsParseMode::Sfs) {
      return parse_file(folder_.path(), name, std::move(options), InMemoryTarget{}).get();
    }
    return parse_sfsplus_file(folder_.path(), name, std::move(options), InMemoryTarget{}).get();
  }

  kel_testing::TemporaryDirectory folder_ = *kel_testing::TemporaryDirectory::create("sfs");
};

// Each column holds its name, its type word, the cells as written and the values expected from
// them. An empty number cell gives 0 with its flag set to true, whereas an empty string cell gives
// an empty text. Blanks around a cell are dropped, so " -3 " is -3, but the one inside "b c "
// stays. Three rows fit a last part of three vertices.
std::vector<SideColumn> three_columns() {
  return {
      {"depth",
       "float",
       {"1.5", "", "-2e2"},
       NumericColumn<double>{{1.5, 0.0, -200.0}, {false, true, false}}},
      {"zone",
       "int",
       {"7", " -3 ", ""},
       NumericColumn<std::int64_t>{{7, -3, 0}, {false, false, true}}},
      {"label", "string", {" top", "", "b c "}, OptionalColumn<std::string>{"top", "", "b c"}},
  };
}

TEST_F(SfsImport, PutsTheSideFilesValuesIntoTheLastPart) {
  // The first part has two vertices and the last has three, so the three values of each column fit
  // the last part alone.
  Sample file = join({multipoint({{1, 2, 0}, {3, 4, 0}}, false),
                      multilinestring({{{0, 0, 1}, {1, 1, 2}, {2, 0, 3}}}, true)});
  const auto columns = three_columns();
  add_properties(file.parts, columns);
  // The line of types may stand above or below the line of names; both orders must give the same
  // parts.
  for (const bool types_first : {false, true}) {
    SCOPED_TRACE(types_first);
    write("model.sfs", file.text);
    write("model_property.sfs", side_file_text(columns, types_first));
    const auto geometry = import("model.sfs", SfsParseMode::Sfs);
    ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
    EXPECT_EQ(parts_of(*geometry), file.parts);
  }
}

TEST_F(SfsImport, FindsTheSideFileByItsNumberedName) {
  const Sample file = multipoint({{1, 2, 0}}, false);
  const std::vector<SideColumn> columns = {{"flag", "bool", {"1"}, OptionalColumn<bool>{true}}};
  // A number at the end of the name stays last: "model_3" becomes "model_property_3". In
  // "my_model" the underscore is followed by no number, so "_property" is simply appended.
  const std::pair<std::string, std::string> names[] = {{"model_3.sfs", "model_property_3.sfs"},
                                                       {"my_model.sfsp", "my_model_property.sfsp"}};
  for (const auto& [geometry_name, side_name] : names) {
    SCOPED_TRACE(geometry_name);
    write(geometry_name, file.text);
    write(side_name, side_file_text(columns));
    // Both names go through the SFSPLUS entry, which accepts the ".sfs" extension as well.
    const auto geometry = import(geometry_name);
    ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
    std::vector<ExpectedPart> expected = file.parts;
    add_properties(expected, columns);
    EXPECT_EQ(parts_of(*geometry), expected);
  }
}

// A folder of that name is treated as if there were no side file: the import succeeds without
// properties. A symbolic link of that name is an error instead.
TEST_F(SfsImport, AFolderNamedLikeTheSideFileIsNoSideFile) {
  const Sample file = multipoint({{1, 2, 0}}, false);
  write("model.sfs", file.text);
  std::filesystem::create_directory(folder_.path() / "model_property.sfs");
  const auto geometry = import("model.sfs");
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  EXPECT_EQ(parts_of(*geometry), file.parts);
}

TEST_F(SfsImport, DeclaredPropertiesTypeTheSideFilesPropertiesOnly) {
  Sample file = multipoint({{1, 2, 0}, {3, 4, 0}}, false);
  write("model.sfs", file.text);
  ReaderImportOptions options;
  // "zone" is later found in the side file. "other" appears in no file and must neither fail the
  // import nor add a column.
  options.declared_properties = {{"zone", PropertyType::Float64}, {"other", PropertyType::Bool}};
  // Without a side file they change nothing.
  auto geometry = import("model.sfs", SfsParseMode::Sfs, options);
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  EXPECT_EQ(parts_of(*geometry), file.parts);

  // The declared type wins over the one written in the file: the file says "int", but with Float64
  // declared the cell "8.25" is read as 8.25 and "7" as 7.0.
  const std::vector<SideColumn> columns = {
      {"zone", "int", {"7", "8.25"}, NumericColumn<double>{{7.0, 8.25}, {false, false}}}};
  write("model_property.sfs", side_file_text(columns));
  geometry = import("model.sfs", SfsParseMode::Sfs, options);
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  add_properties(file.parts, columns);
  EXPECT_EQ(parts_of(*geometry), file.parts);

  // The side file is still in place and still says "int". A declaration can widen that to Float64
  // but cannot turn it into Bool.
  options.declared_properties = {{"zone", PropertyType::Bool}};
  geometry = import("model.sfs", SfsParseMode::Sfs, options);
  ASSERT_FALSE(geometry.has_value());
  EXPECT_EQ(geometry.error().text(),
            "Incompatible properties: Trying to parse a native Int64 property as Bool. This is not "
            "permitted.");
}

// Without the declaration a "float" column would be read as Float64. The empty cell must keep its
// null flag in the narrower type as well.
TEST_F(SfsImport, AFloatSideFilePropertyFillsADeclaredFloat32Property) {
  Sample file = multipoint({{1, 2, 0}, {3, 4, 0}, {5, 6, 0}}, false);
  write("model.sfs", file.text);
  ReaderImportOptions options;
  options.declared_properties = {{"depth", PropertyType::Float32}};
  // 0.1 is no float value: it arrives as the float nearest to it.
  const std::vector<SideColumn> columns = {
      {"depth",
       "float",
       {"1.5", "", "0.1"},
       NumericColumn<float>{{1.5F, 0.0F, 0.1F}, {false, true, false}}}};
  write("model_property.sfs", side_file_text(columns));
  const auto geometry = import("model.sfs", SfsParseMode::Sfs, options);
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  add_properties(file.parts, columns);
  EXPECT_EQ(parts_of(*geometry), file.parts);
}

TEST_F(SfsImport, AFractionForAPropertyDeclaredIntegerIsAnError) {
  write("model.sfs", multipoint({{1, 2, 0}, {3, 4, 0}}, false).text);
  // "1" would do as an integer, but "2.5" is neither rounded nor cut. The error names the property
  // and quotes the cell as written.
  write("model_property.sfs", "depth\nfloat\n(1;2.5)\n");
  ReaderImportOptions options;
  options.declared_properties = {{"depth", PropertyType::Int64}};
  const auto geometry = import("model.sfs", SfsParseMode::Sfs, options);
  ASSERT_FALSE(geometry.has_value());
  EXPECT_EQ(geometry.error().text(), "Property depth holds a value that is no Int64: \"2.5\"");
}

// The kind decides the name, not the keyword: a linestring is stored as a multiline and a
// tetrahedronnet as a tetrahedral part. The net also needs the SFSPLUS entry, which import uses by
// default.
TEST_F(SfsImport, NamesEachPartAfterItsKind) {
  write("model.sfsp",
        join({multipoint({{1, 2, 0}}, false), linestring({{1, 2, 0}, {3, 4, 0}}, false),
              tin({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}}, true),
              net<4>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 1, 2, 3}}})})
            .text);
  const auto geometry = import("model.sfsp");
  ASSERT_TRUE(geometry.has_value()) << geometry.error().text();
  std::vector<std::string> names;
  for (const auto& part : geometry->parts) {
    std::visit(
        [&](const auto& kind) {
          // Lets the visitor compile for part kinds that have no such header name. A part of that
          // sort would add nothing, and the comparison below would then fail for the missing name.
          if constexpr (requires { kind.header.name; }) names.push_back(kind.header.name);
        },
        part.kind);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Point-Metadata", "Multiline-Metadata", "Tin-Metadata",
                                             "Tetrahedral-Metadata"}));
}

// One file, named ".sfs", is read through both entries: the entry decides whether nets are
// allowed, not the extension.
TEST_F(SfsImport, NetsNeedTheSfsplusEntry) {
  const Sample file = net<3>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
  write("net.sfs", file.text);
  const auto plain = import("net.sfs", SfsParseMode::Sfs);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().text(), "Trianglenet/Tetrahedronnet only supported in SFSP");
  const auto plus = import("net.sfs", SfsParseMode::SfsPlus);
  ASSERT_TRUE(plus.has_value()) << plus.error().text();
  EXPECT_EQ(parts_of(*plus), file.parts);
}

// The cases fail at successive steps, and the text of the error tells which step it was.
TEST_F(SfsImport, ReportsTheFailureOfEachStep) {
  const std::string points = multipoint({{1, 2, 0}, {3, 4, 0}}, false).text;
  struct Case {
    std::string label;
    std::string geometry;
    std::optional<std::string> side;
    std::string error;
  };
  // In the second case both files are broken: the geometry lacks its last paren and the value list
  // has an "x" after it. The geometry's error must be the one reported, as the values are read
  // after it. In the last case one value meets a geometry of two vertices, and the count is
  // refused rather than filled up with nulls.
  const Case cases[] = {
      {"side file header", points, "depth\nfloat\n\n(1;2)", "Missing initial left paren"},
      {"geometry before values", "multipoint ((1 2)", "depth\nfloat\n(1;2) x",
       "parsing error - infinite loop catch (buffer has not consumed any bytes for too long)"},
      {"value list", points, "depth\nfloat\n(1;2) x",
       "found unparsable non-space utf8 at end of file"},
      {"value count", points, "depth\nfloat\n(1)",
       "The property file holds values of 1 vertices, but the last geometry has 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Removes the side file left by the case before, so that each case depends on its own files
    // alone.
    std::filesystem::remove(folder_.path() / "f_property.sfs");
    write("f.sfs", c.geometry);
    if (c.side) write("f_property.sfs", *c.side);
    const auto geometry = import("f.sfs");
    ASSERT_FALSE(geometry.has_value());
    EXPECT_EQ(geometry.error().text(), c.error);
  }
  const auto missing = import("none.sfs");
  ASSERT_FALSE(missing.has_value());
  // The opener's own error, unchanged.
  EXPECT_EQ(missing.error().text(),
            "invalid file : '" + (folder_.path() / "none.sfs").string() + " not found'");
  // The content is valid, so the refusal comes from the name.
  write("navline", points);
  const auto no_extension = import("navline");
  ASSERT_FALSE(no_extension.has_value());
  EXPECT_EQ(no_extension.error().text(), "Invalid filename (no extension)");
}

TEST_F(SfsImport, RefusesASideFileLinkedFromOutsideTheFolderAndAFolderAsGeometryFile) {
  auto outside = kel_testing::TemporaryDirectory::create("sfs-outside");
  ASSERT_TRUE(outside.has_value());
  // Well-formed on purpose, with one value for the model's one vertex: if the link were followed,
  // the import would succeed and the test would notice.
  write_file(outside->path() / "secret.sfs", "depth\nfloat\n(1)");
  write("model.sfs", multipoint({{1, 2, 0}}, false).text);
  std::filesystem::create_symlink(outside->path() / "secret.sfs",
                                  folder_.path() / "model_property.sfs");
  const auto linked = import("model.sfs");
  ASSERT_FALSE(linked.has_value());
  EXPECT_EQ(linked.error().text(),
            "invalid file : 'model_property.sfs is a symbolic link, which is not followed'");

  // Unlike a folder in the side file's place, a folder in the geometry file's place is an error.
  std::filesystem::create_directory(folder_.path() / "folder.sfs");
  const auto folder = import("folder.sfs");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().text(),
            "invalid file : '" + (folder_.path() / "folder.sfs").string() + " is no file!'");
}

// Three names stand over two types, so the side file's header is refused. That has to happen
// before the collection is opened, or a failed import would already have opened its target.
TEST_F(SfsImport, ABrokenSideFileHeaderOpensNoCollection) {
  write("f.sfs", multipoint({{1, 2, 0}}, false).text);
  write("f_property.sfs", "a;b;c\nfloat;int\n(1;2;3)");
  int opened = 0;
  // Counts its calls and fails with a text of its own, so a call made too early shows both in the
  // count and in the error.
  const CollectionOpener open = [&](const kel_geometry::GeometryDescription&,
                                    std::vector<kel_geometry::GeometryProperty>)
      -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
    ++opened;
    return std::unexpected(kel_geometry::ErrorReport::message("opened"));
  };
  const auto read = import_sfs(folder_.path(), "f.sfs", std::nullopt, open, SfsParseMode::Sfs);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "Property types and names do not match: Something is missing.");
  EXPECT_EQ(opened, 0);
}

TEST_F(SfsImport, OpensTheCollectionUnderTheFileNameWithTheSideFilesProperties) {
  write("f.sfs", multipoint({{1, 2, 0}}, false).text);
  write("f_property.sfs", "a;b\nfloat 4 bytes;bool\n(1;1)");
  std::string name;
  std::vector<std::string> properties;
  // Keeps what it was given and then fails, which ends the import at this point. The test needs no
  // real collection, and it also shows that the opener's error is passed on unchanged.
  const CollectionOpener open = [&](const kel_geometry::GeometryDescription& description,
                                    std::vector<kel_geometry::GeometryProperty> declared)
      -> std::expected<kel_geometry::GeometryCollection*, kel_geometry::ErrorReport> {
    name = description.name();
    for (const auto& p : declared) properties.push_back(p.name);
    return std::unexpected(kel_geometry::ErrorReport::message("stop here"));
  };
  const auto read = import_sfs(folder_.path(), "f.sfs", std::nullopt, open, SfsParseMode::Sfs);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "stop here");
  EXPECT_EQ(name, "f.sfs");
  // The properties reach the opener in the order of the side file, before any of its values are
  // stored.
  EXPECT_EQ(properties, (std::vector<std::string>{"a", "b"}));
}

// These entries take no options and no target and return the geometry directly, with nothing to
// wait for. One file ends in a newline and the other in its closing paren; both must give the same
// part.
TEST_F(SfsImport, NavigationLinesAreReadInMemory) {
  const Sample line = linestring({{0, 0, 0}, {100, 0, 5}, {100, 50, 10}}, true);
  write("line.sfs", line.text + "\n");
  write("line.sfsp", line.text);
  const auto sfs = parse_navigation_line(folder_.path(), "line.sfs");
  ASSERT_TRUE(sfs.has_value()) << sfs.error().text();
  EXPECT_EQ(parts_of(*sfs), line.parts);
  const auto sfsp = parse_sfsplus_navigation_line(folder_.path(), "line.sfsp");
  ASSERT_TRUE(sfsp.has_value()) << sfsp.error().text();
  EXPECT_EQ(parts_of(*sfsp), line.parts);
  // A shapefile's main file is binary.
  write("line.shp", std::string("\x00\x00\x27\x0a", 4) + std::string(96, '\0'));
  const auto shapefile = parse_navigation_line(folder_.path(), "line.shp");
  ASSERT_FALSE(shapefile.has_value());
  EXPECT_EQ(shapefile.error().text(),
            "The file is a binary shapefile, which cannot be read as SFS text");
}

}  // namespace
}  // namespace kel_parsers::sfs
