// The X3DOM binary reader: header inspection, import into the in-memory collection and the
// navigation-line form, over file sets written by the tests.
#include "kel_parsers/x3dombinary/x3dombinary.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kel_helper/tracing.hpp"
#include "kel_testing/temporary_directory.hpp"
#include "set_files.hpp"

namespace kel_parsers::x3dombinary {
namespace {

using kel_geometry::Color;
using kel_geometry::new_triangle;
using kel_geometry::Point;
using kel_geometry::Triangle;
using testing::floats;
using ::testing::HasSubstr;
using testing::words;

// Runs the reader's three entry points, parse_header, parse_file and parse_navigation_line, over
// small file sets written to a temporary folder. The constants pair raw file bytes with the
// geometry expected from them, so a change to one side needs the same change to the other. The
// X3domSet fixture supplies the folder, and the parameterised suites add tables of sets with their
// expected header, mesh or error text. Single tests cover cases that need their own folder layout,
// file name or log capture.
const Color kGreen{.a = 1, .r = 0, .g = 1, .b = 0};
const Color kRed{.a = 1, .r = 1, .g = 0, .b = 0};
const std::string kRedRecord = floats({1, 0, 0, 1});
// Twelve floats of 4 bytes make 48 bytes, or four 12-byte vertices; later cases cut this string at
// multiples of 12 to get fewer vertices.
const std::string kFourVertices = floats({0, 0, 0, 1, 0, 0, 1, 1, 0.5F, 0, 1, -2.25F});
const std::vector<Point> kFourPoints{{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, -2.25}};
const std::string kTwoTriangles = words({0, 1, 2, 0, 2, 3});
const std::vector<Triangle> kTwoTriangleList{new_triangle(0, 1, 2), new_triangle(0, 2, 3)};

// The files of one set, by name; absent files are not written.
struct SetFiles {
  std::vector<std::pair<std::string, std::string>> files;
};

class X3domSet : public ::testing::Test {
 protected:
  void write(const SetFiles& set) {
    for (const auto& [name, bytes] : set.files) testing::write_file(folder() / name, bytes);
  }
  const std::filesystem::path& folder() const { return root_.path(); }

  // GoogleTest constructs a new fixture object for each test, so files written by one case don't
  // turn up in the folder of another.
  kel_testing::TemporaryDirectory root_ = *kel_testing::TemporaryDirectory::create("x3d");
};

// A row describes one of three outcomes: a failure when error has text, in which case header is
// not looked at, a list with exactly one header, or an empty list without an error.
struct HeaderCase {
  // Used as the suffix of the test name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  const char* name;
  SetFiles set;
  std::string chosen;
  GeometryKind kind;
  std::optional<FileHeader> header;  // none with no error: an empty list
  std::string error;                 // a part of the error text
};

FileHeader tin_header(std::string name, std::optional<Color> colour) {
  FileHeader header;
  header.name = std::move(name);
  header.geometry_kind = GeometryKind::Tin;
  header.color = colour;
  return header;
}

// Adds the parameter through WithParamInterface because TestWithParam itself derives from
// ::testing::Test, which X3domSet already brings in.
class X3domHeader : public X3domSet, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(X3domHeader, DescribesTheSetAsOneTin) {
  write(GetParam().set);
  auto headers = parse_header(folder(), GetParam().chosen, GetParam().kind);
  if (!GetParam().error.empty()) {
    ASSERT_FALSE(headers.has_value());
    // The folder's path is known only at run time, so a row can't spell out the full message;
    // "<indexes>" is a marker replaced here by the real path.
    const std::string text = GetParam().error == "<indexes>"
                                 ? (folder() / "mesh.indexes").string() + " not found"
                                 : GetParam().error;
    EXPECT_THAT(headers.error().text(), HasSubstr(text));
    return;
  }
  ASSERT_TRUE(headers.has_value()) << headers.error().text();
  if (!GetParam().header) {
    EXPECT_TRUE(headers->empty());
  } else {
    EXPECT_EQ(*headers, std::vector<FileHeader>{*GetParam().header});
  }
}

// Objects at namespace scope are initialised in the order they are defined in a file, so this must
// stay below kFourVertices and kTwoTriangles, whose bytes it copies.
const SetFiles kMeshWithoutColour{{{"mesh.coord", kFourVertices}, {"mesh.indexes", kTwoTriangles}}};
SetFiles with_colour(const std::string& colour) {
  // Works on a copy, so the shared set stays without a colour file for the rows that need it that
  // way.
  SetFiles set = kMeshWithoutColour;
  set.files.emplace_back("mesh.color_intern", colour);
  return set;
}

// "mesh.bin" contains no "coord", so all three names are the same file and its first 16 bytes
// serve as the red colour record. The PointSet row writes no files yet expects no error, unlike
// the Tin row with a missing index file, so the kind must be checked before any file is required.
INSTANTIATE_TEST_SUITE_P(
    Sets, X3domHeader,
    ::testing::Values(
        HeaderCase{"WithColour", with_colour(floats({1, 0.5F, 0, 1})), "mesh.coord",
                   GeometryKind::Tin, tin_header("mesh", Color{.a = 1, .r = 1, .g = 0.5, .b = 0}),
                   ""},
        HeaderCase{"WithoutColour", kMeshWithoutColour, "mesh.coord", GeometryKind::Undefined,
                   tin_header("mesh", std::nullopt), ""},
        HeaderCase{"OnlyTheFirstColourRecord", with_colour(kRedRecord + floats({0, 0, 1, 1})),
                   "mesh.coord", GeometryKind::Tin, tin_header("mesh", kRed), ""},
        HeaderCase{"IndexFileMissing",
                   {{{"mesh.coord", kFourVertices}}},
                   "mesh.coord",
                   GeometryKind::Tin,
                   std::nullopt,
                   "<indexes>"},
        HeaderCase{
            "OtherKindTouchesNoFile", {}, "mesh.coord", GeometryKind::PointSet, std::nullopt, ""},
        HeaderCase{"ShortColourFile", with_colour(std::string(8, '\0')), "mesh.coord",
                   GeometryKind::Tin, std::nullopt, "failed to fill whole buffer"},
        HeaderCase{"ReplacesEveryCoord",
                   {{{"coordinates.coord", ""},
                     {"indexesinates.indexes", ""},
                     {"color_interninates.color_intern", kRedRecord}}},
                   "coordinates.coord",
                   GeometryKind::Tin,
                   tin_header("coordinates", kRed),
                   ""},
        HeaderCase{"OneFileServesAsAll",
                   {{{"mesh.bin", kRedRecord + kFourVertices}}},
                   "mesh.bin",
                   GeometryKind::Tin,
                   tin_header("mesh.bin", kRed),
                   ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct ImportCase {
  const char* name;
  SetFiles set;
  std::vector<Point> points;
  std::vector<Triangle> triangles;
  Color colour;
};

// Waits for the import to finish and always picks "mesh.coord", so the sets given to it must use
// that base name.
std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> import_set(
    const std::filesystem::path& folder) {
  // Options that would move or swap coordinates if the reader read them.
  ReaderImportOptions shifted;
  // If these were applied, the first vertex would leave (0, 0, 0) and the third, (1, 1, 0.5),
  // would have its last two values exchanged; the expected points and origin are the plain ones.
  shifted.shift = std::array<double, 3>{100, 200, 300};
  shifted.swap_yz = true;
  return parse_file(folder, "mesh.coord", shifted, InMemoryTarget{}).get();
}

class X3domImport : public X3domSet, public ::testing::WithParamInterface<ImportCase> {};

TEST_P(X3domImport, FillsOneTinInFileOrder) {
  write(GetParam().set);
  auto collection = import_set(folder());
  // Stops here on failure, because the lines below dereference the result, which is undefined
  // without a value.
  ASSERT_TRUE(collection.has_value()) << collection.error().text();
  // The collection carries this fixed name, whereas parse_header names the same set "mesh" after
  // its file.
  EXPECT_EQ(collection->header.name, "Tin-Metadata");
  EXPECT_EQ(collection->header.origin, (Point{0, 0, 0}));
  ASSERT_EQ(collection->header.attributes.size(), 1u);
  EXPECT_EQ(collection->header.attributes[0].first, kel_geometry::AttributeKey::color());
  EXPECT_EQ(collection->header.attributes[0].second,
            kel_geometry::AttributeValue(GetParam().colour));
  ASSERT_EQ(collection->parts.size(), 1u);
  const auto& tin = std::get<kel_geometry::Tin>(collection->parts[0].kind);
  EXPECT_EQ(tin.points, GetParam().points);
  EXPECT_EQ(tin.triangles, GetParam().triangles);
}

// 36 bytes are the first three complete vertices.
const std::string kThreeVertices = kFourVertices.substr(0, 36);

// In the last row, 36 + 4 bytes give three points, and four index words give one triangle. The
// leftover 7 is dropped before it could count as a vertex index out of range. A set without a
// colour file imports as green, though its header reports no colour.
INSTANTIATE_TEST_SUITE_P(
    Sets, X3domImport,
    ::testing::Values(
        ImportCase{"ColouredSet", with_colour(kRedRecord), kFourPoints, kTwoTriangleList, kRed},
        ImportCase{"DefaultGreen", kMeshWithoutColour, kFourPoints, kTwoTriangleList, kGreen},
        ImportCase{"IncompleteRecordsAreDropped",
                   {{{"mesh.coord", kThreeVertices + "\x01\x02\x03\x04"},
                     {"mesh.indexes", words({2, 1, 0, 7})}}},
                   {kFourPoints.begin(), kFourPoints.begin() + 3},
                   {new_triangle(2, 1, 0)},
                   kGreen}),
    [](const auto& info) { return std::string(info.param.name); });

struct ImportFailure {
  const char* name;
  SetFiles set;
  // Compared as the whole message, not as a part of it like the error of a HeaderCase.
  std::string error;
};

class X3domImportFailure : public X3domSet, public ::testing::WithParamInterface<ImportFailure> {};

TEST_P(X3domImportFailure, ReturnsNoCollection) {
  write(GetParam().set);
  auto collection = import_set(folder());
  ASSERT_FALSE(collection.has_value());
  EXPECT_EQ(collection.error().text(), GetParam().error);
}

// The two-vertex set also has triangles naming vertices 2 and 3, yet the vertex count is what gets
// reported. Triangles are numbered from zero in the message: 0, 10, 3 is the second one, hence
// "triangle 1", and with four vertices the valid indexes are 0 to 3.
INSTANTIATE_TEST_SUITE_P(
    Sets, X3domImportFailure,
    ::testing::Values(
        ImportFailure{"ShortColourFile", with_colour(std::string(10, '\0')),
                      "failed to fill whole buffer"},
        ImportFailure{
            "TwoVertices",
            {{{"mesh.coord", kFourVertices.substr(0, 24)}, {"mesh.indexes", kTwoTriangles}}},
            "X3DOM binary does not contain enough vertices (N<3)."},
        ImportFailure{"NoTriangles",
                      {{{"mesh.coord", kThreeVertices}, {"mesh.indexes", ""}}},
                      "X3DOM binary does not contain any triangles."},
        ImportFailure{"BothEmpty",
                      {{{"mesh.coord", ""}, {"mesh.indexes", ""}}},
                      "X3DOM binary does not contain enough vertices (N<3)."},
        ImportFailure{
            "DanglingVertexIndex",
            {{{"mesh.coord", kFourVertices}, {"mesh.indexes", words({0, 1, 2, 0, 10, 3})}}},
            "X3DOM binary triangle 1 names vertex 10, but the mesh has only 4 vertices."}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the index file is an error when absent; a missing colour file falls back to the default.
TEST_F(X3domSet, MissingIndexFileIsNamedWithItsFullPath) {
  testing::write_file(folder() / "mesh.coord", kFourVertices);
  auto collection = parse_file(folder(), "mesh.coord", std::nullopt, InMemoryTarget{}).get();
  ASSERT_FALSE(collection.has_value());
  EXPECT_THAT(collection.error().text(),
              HasSubstr((folder() / "mesh.indexes").string() + " not found"));
}

TEST_F(X3domSet, OneFileServesAsCoordinatesIndexesAndColour) {
  // Small integers read as floats are tiny denormals, so the words are valid both ways.
  const std::vector<std::uint32_t> values{0, 1, 2, 1, 2, 3, 2, 3, 0, 3, 0, 1};
  // The 12 words are read three ways: as four points, as four triangles and, from the first four
  // words, as one colour. Values must stay below 4, or a triangle would name a vertex that doesn't
  // exist.
  testing::write_file(folder() / "mesh.bin", words(values));
  auto collection = parse_file(folder(), "mesh.bin", std::nullopt, InMemoryTarget{}).get();
  ASSERT_TRUE(collection.has_value()) << collection.error().text();
  const auto tiny = [](std::uint32_t bits) { return std::bit_cast<float>(bits); };
  // The first four words are 0, 1, 2, 1 in the order r, g, b, a, so both g and a come from the bit
  // pattern 1.
  EXPECT_EQ(collection->header.attributes.at(0).second,
            kel_geometry::AttributeValue(Color{.a = tiny(1), .r = 0, .g = tiny(1), .b = tiny(2)}));
  const auto& tin = std::get<kel_geometry::Tin>(collection->parts.at(0).kind);
  ASSERT_EQ(tin.points.size(), 4u);
  // The second point starts at word 3, which gives the words 1, 2, 3.
  EXPECT_EQ(tin.points[1], (Point{tiny(1), tiny(2), tiny(3)}));
  EXPECT_EQ(tin.triangles, (std::vector<Triangle>{new_triangle(0, 1, 2), new_triangle(1, 2, 3),
                                                  new_triangle(2, 3, 0), new_triangle(3, 0, 1)}));
}

TEST_F(X3domSet, FolderNamesAreNeverRewritten) {
  // The folder name contains "coord" on purpose: replacing it in the whole path would look for the
  // index file under "indexes_meshes", which doesn't exist.
  const auto sub = folder() / "coord_meshes";
  std::filesystem::create_directory(sub);
  testing::write_file(sub / "mesh.coord", kFourVertices);
  testing::write_file(sub / "mesh.indexes", kTwoTriangles);
  // Must exist before the import starts, so that the event is recorded.
  kel_helper::tracing::ScopedCapture capture;
  auto collection = parse_file(sub, "mesh.coord", std::nullopt, InMemoryTarget{}).get();
  ASSERT_TRUE(collection.has_value()) << collection.error().text();
  bool traced = false;
  for (const auto& event : capture.events()) {
    if (event.target == "kel_parsers::x3dombinary" && event.message == "filename=mesh.coord") {
      // The event must lie in exactly one span, "parse_file"; should several events match, the
      // last one decides.
      traced = event.spans == std::vector<std::string>{"parse_file"};
    }
  }
  EXPECT_TRUE(traced);
}

TEST_F(X3domSet, NavigationFormHoldsTheWholeMesh) {
  write(with_colour(kRedRecord));
  // This form returns its result directly, with no get() to wait on, and is held to the same name
  // and points as the in-memory import.
  auto line = parse_navigation_line(folder(), "mesh.coord");
  ASSERT_TRUE(line.has_value()) << line.error().text();
  EXPECT_EQ(line->header.name, "Tin-Metadata");
  ASSERT_EQ(line->parts.size(), 1u);
  EXPECT_EQ(kel_geometry::part_kind_name(line->parts[0]), "Tin");
  EXPECT_EQ(std::get<kel_geometry::Tin>(line->parts[0].kind).points, kFourPoints);

  auto refused = parse_navigation_line(folder(), "absent.coord");
  ASSERT_FALSE(refused.has_value());
  EXPECT_THAT(refused.error().text(), HasSubstr("absent.coord not found"));
}

}  // namespace
}  // namespace kel_parsers::x3dombinary
