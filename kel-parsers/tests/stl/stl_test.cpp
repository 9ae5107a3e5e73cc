// The STL reader's header inspection and its import into the in-memory collection.
#include "kel_parsers/stl/stl.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_testing/hostile_files.hpp"
#include "kel_testing/peak_memory.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "stl_files.hpp"

namespace kel_parsers::stl {
namespace {

using kel_geometry::Point;
using kel_geometry::SubdividedGeometry;
using kel_geometry::Tin;
using ::testing::HasSubstr;

// Tests the two entry points of the STL reader. parse_header works from the file name and the
// expected kind alone, while parse_file reads the file into an in-memory collection with a single
// TIN. The import tests write a file into the fixture's temporary folder, import it and check
// either the points and triangles or the full error text. Both entry points give the surface the
// same colour, but they name it differently.
struct HeaderCase {
  const char* name;
  std::string file_name;
  GeometryKind expected_kind;
  std::optional<std::string> header_name;  // none: an empty list
};

class StlHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(StlHeader, NamesTheSurfaceAfterTheStemWithoutOpeningTheFile) {
  // The folder does not exist, so a successful result shows that the file was not touched.
  auto headers = parse_header("/no/such/folder", GetParam().file_name, GetParam().expected_kind);
  ASSERT_TRUE(headers.has_value()) << headers.error().text();
  // A kind that STL cannot provide is no error: the call succeeds with an empty list.
  if (!GetParam().header_name) {
    EXPECT_TRUE(headers->empty());
    return;
  }
  FileHeader expected;
  expected.name = *GetParam().header_name;
  expected.geometry_kind = GeometryKind::Tin;
  expected.color = kel_geometry::Color{1.0F, 0.0F, 1.0F, 0.0F};
  EXPECT_EQ(*headers, std::vector<FileHeader>{expected});
}

// Only the last extension is cut, so "survey.final.stl" gives "survey.final", and a name that is
// just ".stl" is kept whole. Undefined is accepted and still yields a Tin header. An empty file
// name passes when a PointSet is asked for, because the kind is checked before the name.
INSTANTIATE_TEST_SUITE_P(
    Names, StlHeader,
    ::testing::Values(
        HeaderCase{"Bracket", "Bracket.stl", GeometryKind::Tin, "Bracket"},
        HeaderCase{"LastExtensionOnly", "survey.final.stl", GeometryKind::Undefined,
                   "survey.final"},
        HeaderCase{"NoDot", "model", GeometryKind::Tin, "model"},
        HeaderCase{"OnlyALeadingDot", ".stl", GeometryKind::Tin, ".stl"},
        HeaderCase{"PointSetClass", "Bracket.stl", GeometryKind::PointSet, std::nullopt},
        HeaderCase{"PointSetClassBeforeTheNameCheck", "", GeometryKind::PointSet, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StlHeader, PathsWithoutAUsableStemFail) {
  // The first name has no stem. The second contains the byte 0xFF, which cannot occur in UTF-8
  // text. Both fail with the same message.
  for (const char* file_name : {"", "bad\xff.stl"}) {
    auto headers = parse_header("/data", file_name, GeometryKind::Tin);
    ASSERT_FALSE(headers.has_value()) << file_name;
    EXPECT_EQ(headers.error().text(), "TIN-metadata");
  }
}

class StlImport : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) {
    // Binary mode prevents line-ending translation, which would alter binary STL data. The
    // temporary stream is destroyed at the end of the statement, so the file is closed before a
    // test imports it.
    std::ofstream(folder_.path() / name, std::ios::binary) << bytes;
  }
  std::expected<SubdividedGeometry, kel_geometry::ErrorReport> import(const std::string& name) {
    // get() waits for the result, so the tests can treat the import as a plain call.
    return parse_file(folder_.path(), name, std::nullopt, InMemoryTarget{}).get();
  }

  // googletest builds a new fixture object for each test, so files of one test are not seen by
  // another.
  kel_testing::TemporaryDirectory folder_ = *kel_testing::TemporaryDirectory::create("stl");
};

TEST_F(StlImport, CubeBecomesOneTinWithMergedVertices) {
  write("cube.stl", testing::binary_stl(testing::unit_cube()));
  kel_helper::tracing::ScopedCapture capture;
  auto collection = import("cube.stl");
  ASSERT_TRUE(collection.has_value()) << collection.error().text();
  // The collection keeps the extension in its name, unlike the header from parse_header, which
  // uses the stem.
  EXPECT_EQ(collection->header.name, "cube.stl");
  EXPECT_EQ(collection->header.origin, (Point{0, 0, 0}));
  ASSERT_EQ(collection->header.attributes.size(), 1u);
  EXPECT_EQ(collection->header.attributes[0].first, kel_geometry::AttributeKey::color());
  EXPECT_EQ(collection->header.attributes[0].second,
            kel_geometry::AttributeValue(kel_geometry::Color{1.0F, 0.0F, 1.0F, 0.0F}));
  ASSERT_EQ(collection->parts.size(), 1u);
  const Tin& tin = std::get<Tin>(collection->parts[0].kind);
  ASSERT_EQ(tin.points.size(), 8u);
  ASSERT_EQ(tin.triangles.size(), 12u);
  EXPECT_EQ(tin.triangles[0], kel_geometry::new_triangle(0, 1, 2));
  EXPECT_EQ(tin.points[1], (Point{1, 1, 0}));  // the first facet runs 0, 2, 1 of the cube

  bool traced = false;
  for (const auto& event : capture.events()) {
    if (event.target == "kel_parsers::stl" && event.message == "filename=cube.stl") {
      // The event has to lie in the span "parse_file" and in no other. With several matching
      // events the last one decides.
      traced = event.spans == std::vector<std::string>{"parse_file"};
    }
  }
  EXPECT_TRUE(traced);
}

TEST_F(StlImport, AsciiFileWithWidenedCoordinates) {
  write("a.stl",
        "solid a\nfacet normal 0 0 1\nouter loop\nvertex 0.1 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
        "endloop\nendfacet\nendsolid a\n");
  auto collection = import("a.stl");
  ASSERT_TRUE(collection.has_value()) << collection.error().text();
  const Tin& tin = std::get<Tin>(collection->parts.at(0).kind);
  ASSERT_EQ(tin.points.size(), 3u);
  // The file's 0.1 is read as a 32-bit float and then widened, which gives about 0.1000000015 and
  // not the double 0.1. The expected value has to take the same route.
  EXPECT_EQ(tin.points[0].x, static_cast<double>(0.1F));
}

TEST_F(StlImport, NoFacetsAreRefusedInsteadOfAnEmptyTin) {
  // A binary file whose count is 0: readable, but no surface.
  write("empty.stl", testing::binary_stl({}));
  auto collection = import("empty.stl");
  ASSERT_FALSE(collection.has_value());
  EXPECT_EQ(collection.error().text(),
            "File (type: STL) cannot be parsed into a valid geometry: the file holds no facets.");
}

// Zeros that the disk does not hold, and a binary cube followed by such zeros (bytes after the
// counted facets are ignored): the files are streamed, never held whole. The ASCII marker is
// looked for in every byte, so every byte is read; larger files only take longer.
TEST_F(StlImport, AHugeFileIsReadWithinBoundedMemory) {
  // 768 is shifted by 20 bits to give mebibytes, so this file is larger than the 512 MiB allowed
  // below.
  ASSERT_TRUE(
      kel_testing::write_sparse_file(folder_.path() / "zeros.stl", "", std::uint64_t{768} << 20));
  ASSERT_TRUE(kel_testing::write_sparse_file(folder_.path() / "padded.stl",
                                             testing::binary_stl(testing::unit_cube()),
                                             std::uint64_t{64} << 20));
  const kel_testing::PeakMemory memory;
  // All zeros: a binary file that counts no facets.
  const auto zeros = import("zeros.stl");
  ASSERT_FALSE(zeros.has_value());
  EXPECT_EQ(zeros.error().text(),
            "File (type: STL) cannot be parsed into a valid geometry: the file holds no facets.");
  // Loading the 768 MiB file whole would exceed this limit, so passing depends on reading it in
  // pieces.
  EXPECT_LT(memory.peak_bytes(), std::uint64_t{512} << 20);
  auto collection = import("padded.stl");
  ASSERT_TRUE(collection.has_value()) << collection.error().text();
  const Tin& tin = std::get<Tin>(collection->parts.at(0).kind);
  // The cube takes up only the first 84 + 12 * 50 = 684 bytes, and the zeros behind it must add
  // neither points nor triangles.
  EXPECT_EQ(tin.points.size(), 8u);
  EXPECT_EQ(tin.triangles.size(), 12u);
}

struct FailureCase {
  const char* name;
  std::string bytes;
  std::string text;
};

// The parameter comes from WithParamInterface because StlImport already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class StlImportFailure : public StlImport, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StlImportFailure, ReportsInvalidGeometryOfTypeStl) {
  write("bad.stl", GetParam().bytes);
  auto collection = import("bad.stl");
  ASSERT_FALSE(collection.has_value());
  // The whole text is compared, so the wrapping sentence and the reader's own detail inside it are
  // both fixed here.
  EXPECT_EQ(collection.error().text(), GetParam().text);
}

// The first file announces 13 facets but holds the cube's 12. In the second, "lop" stands on the
// third line. Each detail appears inside IOError(...) or ParseError(...), while a file without
// facets gets a plain sentence instead.
INSTANTIATE_TEST_SUITE_P(
    Content, StlImportFailure,
    ::testing::Values(
        FailureCase{"TruncatedBinary", testing::binary_stl(testing::unit_cube(), "", 13),
                    "File (type: STL) cannot be parsed into a valid geometry: IOError(the file "
                    "holds 12 of the 13 facets it announces)."},
        FailureCase{"MalformedAscii", "solid s\nfacet normal 0 0 1\nouter lop\n",
                    "File (type: STL) cannot be parsed into a valid geometry: ParseError(line 3: "
                    "expected \"loop\", found \"lop\")."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StlImport, MissingFileOrFolderIsNamed) {
  // A folder with an .stl name shows that existing is not enough: it gets its own message,
  // different from that of a missing path.
  std::filesystem::create_directory(folder_.path() / "sub.stl");
  struct {
    std::string name;
    std::string text;
  } cases[] = {{"gone.stl", (folder_.path() / "gone.stl").string() + " not found"},
               {"sub.stl", (folder_.path() / "sub.stl").string() + " is no file!"}};
  for (const auto& c : cases) {
    auto collection = import(c.name);
    ASSERT_FALSE(collection.has_value()) << c.name;
    // Only the part with the full path and the reason is required, so the message may have other
    // text around it.
    EXPECT_THAT(collection.error().text(), HasSubstr(c.text));
  }
}

}  // namespace
}  // namespace kel_parsers::stl
