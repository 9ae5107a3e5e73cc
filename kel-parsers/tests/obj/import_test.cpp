// The OBJ import into the in-memory collection, on files written by the tests.
#include "kel_parsers/obj/import.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/lib/parser_error.hpp"
#include "kel_testing/hostile_files.hpp"
#include "kel_testing/peak_memory.hpp"
#include "test_support.hpp"

namespace kel_parsers::obj {
namespace {

using kel_geometry::Point;
using kel_geometry::Tin;
using kel_geometry::Triangle;
using testing::ObjFolder;
using testing::run_import;

// Two objects: A a triangle over three points, B a quad over four.
constexpr std::string_view kTwoObjects =
    "o A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
    "o B\nv 5 5 5\nv 6 5 5\nv 6 6 5\nv 5 6 5\nf 4 5 6 7\n";

// The coordinates of kTwoObjects written out once more as expected values, in the order the file
// lists them. A change to the vertices of either object there has to be made here too.
const std::vector<Point> kPointsOfA = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const std::vector<Point> kPointsOfB = {{5, 5, 5}, {6, 5, 5}, {6, 6, 5}, {5, 6, 5}};

// The import picks a model by the option feature_name; the rest of the options keep their
// defaults. The name is taken by value so that it can be moved in.
ReaderImportOptions model_named(std::string name) {
  ReaderImportOptions options;
  options.feature_name = std::move(name);
  return options;
}

// Adds nothing to ObjFolder but a suite name of its own. GoogleTest builds a new fixture for each
// test, so each one writes "model.obj" into a folder no other test uses.
class ObjImport : public ObjFolder {};

// One unnamed quad, imported without options. OBJ counts vertices from 1 and the TIN from 0, and
// the quad is cut as a fan from its first corner: "f 1 2 3 4" becomes (0, 1, 2) and (0, 2, 3).
TEST_F(ObjImport, OpensOneGreenTinCollection) {
  write("model.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3 4\n");
  const auto run = run_import(folder(), "model.obj");
  // The result has to be asserted before tin() is called, because tin() dereferences the optional
  // collection without a check of its own.
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.collection->header.name, "Tin-Metadata");
  EXPECT_EQ(run.collection->header.origin, (Point{0, 0, 0}));
  ASSERT_EQ(run.collection->header.attributes.size(), 1u);
  // The collection carries a single attribute, the colour. Its two values of 1.0 are alpha and
  // green, and red and blue stay at zero.
  EXPECT_EQ(run.collection->header.attributes.front().first, kel_geometry::AttributeKey::color());
  EXPECT_EQ(run.collection->header.attributes.front().second,
            kel_geometry::AttributeValue(kel_geometry::Color{1.0F, 0.0F, 1.0F, 0.0F}));
  EXPECT_TRUE(run.collection->header.properties.empty());
  ASSERT_EQ(run.collection->parts.size(), 1u);
  EXPECT_EQ(run.tin().points, (std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
  EXPECT_EQ(run.tin().triangles, (std::vector<Triangle>{kel_geometry::new_triangle(0, 1, 2),
                                                        kel_geometry::new_triangle(0, 2, 3)}));
}

// One way of placing the point (1, 2, 3). An option left out and an option set to false are
// separate states, and both have to leave the axes as written.
struct PlacementCase {
  std::string title;
  std::optional<bool> swap_yz;
  std::optional<std::array<double, 3>> shift;
  Point expected;
};

class Placement : public ObjFolder, public ::testing::WithParamInterface<PlacementCase> {};

// The order matters when both options are set. Swapping first turns (1, 2, 3) into (1, 3, 2), and
// adding (10, 20, 30) gives (11, 23, 32). Shifting first would give (11, 22, 33) and then (11, 33,
// 22).
TEST_P(Placement, SwapsThenShifts) {
  // The face names the same vertex three times. It is there because a file without faces is
  // refused, and one vertex is enough for a placement check.
  write("model.obj", "v 1 2 3\nf 1 1 1\n");
  ReaderImportOptions options;
  options.swap_yz = GetParam().swap_yz;
  options.shift = GetParam().shift;
  const auto run = run_import(folder(), "model.obj", options);
  ASSERT_TRUE(run.result.has_value()) << run.error();
  // The vector holds one point: the three corners share it rather than each bringing a copy.
  EXPECT_EQ(run.tin().points, std::vector<Point>{GetParam().expected});
}

// Only SwappedAndShifted can tell the two orders apart; the other cases pin down each option alone
// and the defaults.
INSTANTIATE_TEST_SUITE_P(
    Options, Placement,
    ::testing::Values(
        PlacementCase{"AsWritten", std::nullopt, std::nullopt, {1, 2, 3}},
        PlacementCase{"NoSwap", false, std::nullopt, {1, 2, 3}},
        PlacementCase{"Swapped", true, std::nullopt, {1, 3, 2}},
        PlacementCase{"Shifted", std::nullopt, std::array{10.0, 20.0, 30.0}, {11, 22, 33}},
        PlacementCase{"SwappedAndShifted", true, std::array{10.0, 20.0, 30.0}, {11, 23, 32}}),
    [](const auto& info) { return info.param.title; });

// What selecting by name should leave. Without a model_name the test passes no options at all,
// which means every model of the file.
struct SelectionCase {
  std::string title;
  std::optional<std::string> model_name;
  std::vector<Point> points;
  std::vector<Triangle> triangles;
};

class Selection : public ObjFolder, public ::testing::WithParamInterface<SelectionCase> {};

TEST_P(Selection, StreamsTheModelsOfTheWantedName) {
  // Object C has no faces. Asking for it still succeeds, with an empty TIN, since the file as a
  // whole does hold faces.
  write("model.obj", std::string(kTwoObjects) + "o C\n");
  std::optional<ReaderImportOptions> options;
  if (GetParam().model_name) options = model_named(*GetParam().model_name);
  const auto run = run_import(folder(), "model.obj", options);
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.tin().points, GetParam().points);
  EXPECT_EQ(run.tin().triangles, GetParam().triangles);
}

// The first list is taken by value and extended, so the shared constant it was copied from stays
// as it is.
std::vector<Point> joined(std::vector<Point> a, const std::vector<Point>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using kel_geometry::new_triangle;
// Triangle numbers are relative to the points that were imported, not to the vertices of the file.
// B's face reads "4 5 6 7" in the file, yet alone it becomes (0, 1, 2) and (0, 2, 3). Imported
// after A, each number rises by three, to (3, 4, 5) and (3, 5, 6).
INSTANTIATE_TEST_SUITE_P(
    Models, Selection,
    ::testing::Values(
        SelectionCase{"OnlyB", "B", kPointsOfB, {new_triangle(0, 1, 2), new_triangle(0, 2, 3)}},
        SelectionCase{"OnlyA", "A", kPointsOfA, {new_triangle(0, 1, 2)}},
        // B's triangles follow A's three points.
        SelectionCase{"AllModelsNumberedAcross",
                      std::nullopt,
                      joined(kPointsOfA, kPointsOfB),
                      {new_triangle(0, 1, 2), new_triangle(3, 4, 5), new_triangle(3, 5, 6)}},
        SelectionCase{"ModelWithoutFaces", "C", {}, {}}),
    [](const auto& info) { return info.param.title; });

// A change of material in the middle of an object splits it into two models of the same name.
// Selecting "slab" has to bring both; stopping at the first match would lose the second face.
TEST_F(ObjImport, PiecesOfOneObjectAreAllImported) {
  write("rocks.mtl", "newmtl red\nKd 1 0 0\n");
  write("model.obj",
        "mtllib rocks.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\no slab\nf 1 2 3\nusemtl red\nf 3 2 1\n");
  const auto run = run_import(folder(), "model.obj", model_named("slab"));
  ASSERT_TRUE(run.result.has_value()) << run.error();
  // Each piece brings its own copies of the three vertices, hence six points. The second face, "3
  // 2 1", is numbered in the order it names its corners, after the first piece's three points: (3,
  // 4, 5).
  EXPECT_EQ(run.tin().points.size(), 6u);
  EXPECT_EQ(run.tin().triangles,
            (std::vector<Triangle>{new_triangle(0, 1, 2), new_triangle(3, 4, 5)}));
}

// Short faces are filled up to three corners by repeating the last vertex: "f 1" gives (0, 0, 0)
// and "f 1 2" gives (0, 1, 1). They are kept as triangles, unlike the "l" elements of the next
// test.
TEST_F(ObjImport, FacesOfOneAndTwoVerticesArriveAsDegenerateTriangles) {
  write("model.obj", "v 0 0 0\nv 1 0 0\nf 1\nf 1 2\n");
  const auto run = run_import(folder(), "model.obj");
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.tin().triangles,
            (std::vector<Triangle>{new_triangle(0, 0, 0), new_triangle(0, 1, 1)}));
}

TEST_F(ObjImport, LineElementsAreSkippedWithOneWarningThatCountsThem) {
  // A square face with its outline drawn twice as "l" elements, one of them a closed loop.
  write("model.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nl 1 2 3 4 1\nf 1 2 3 4\nl 1 2\nl 2 3\n");
  // The capture has to exist before the import runs, or the warning would be emitted with nothing
  // recording it.
  kel_helper::tracing::ScopedCapture capture;
  const auto run = run_import(folder(), "model.obj");
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.tin().triangles,
            (std::vector<Triangle>{new_triangle(0, 1, 2), new_triangle(0, 2, 3)}));
  // The vertices used by the lines are the square's own corners, so the lines add no points.
  EXPECT_EQ(run.tin().points, (std::vector<Point>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  // Comparing the whole list of warnings checks the text and also that there is just one. The
  // closed loop of four segments counts as one element, which makes three in all.
  std::vector<std::string> warnings;
  for (const auto& event : capture.events()) {
    if (event.level == kel_helper::tracing::Level::warn) warnings.push_back(event.message);
  }
  EXPECT_EQ(warnings,
            std::vector<std::string>{"Skipped 3 line elements (\"l\"): a TIN holds faces only"});
}

// One library does not exist and the other lies outside the folder. Neither stops the import,
// which needs only the geometry.
TEST_F(ObjImport, MaterialLibrariesPlayNoPart) {
  write("model.obj", "mtllib missing.mtl\nmtllib ../outside.mtl\nv 0 0 0\nf 1 1 1\n");
  const auto run = run_import(folder(), "model.obj");
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.tin().points.size(), 1u);
}

TEST_F(ObjImport, ALatin1MaterialNameNeverStopsTheGeometry) {
  // An exporter writing Windows-1252: "matériau" with é as the single byte E9.
  write("mat\xe9riaux.mtl", "newmtl mat\xe9riau\nKd 0.4 0.5 0.6\n");
  // The escape \xe9 ends at the following "r", which is not a hexadecimal digit. A name with one
  // of 0-9 or a-f after the escape would need the literal split there.
  write("model.obj",
        "mtllib mat\xe9riaux.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
        "usemtl mat\xe9riau\nf 1 2 3\n");
  const auto run = run_import(folder(), "model.obj");
  ASSERT_TRUE(run.result.has_value()) << run.error();
  EXPECT_EQ(run.tin().points, kPointsOfA);
  EXPECT_EQ(run.tin().triangles, (std::vector<Triangle>{kel_geometry::new_triangle(0, 1, 2)}));
}

// A file of one line that never ends (20 GB of zeros the disk does not hold): the import fails
// at the longest line there may be, without holding the file.
TEST_F(ObjImport, AnEndlessLineFailsWithinBoundedMemory) {
  constexpr std::uint64_t size = std::uint64_t{20} << 30;
  ASSERT_TRUE(kel_testing::write_sparse_file(folder() / "endless.obj", "v ", size));
  // Measuring starts after the file is written, so that only the import is counted.
  const kel_testing::PeakMemory memory;
  const auto run = run_import(folder(), "endless.obj");
  // error() gives an empty string for a successful import, so this comparison also fails if the
  // import should succeed.
  EXPECT_EQ(run.error(), "File (type: OBJ) cannot be parsed into a valid geometry: LineTooLong.");
  // The bound of 512 MiB is one fortieth of the file's 20 GiB, so reading the line whole could not
  // pass.
  EXPECT_LT(memory.peak_bytes(), std::uint64_t{512} << 20);
}

// A file that has to be refused, with the complete message expected, not just a part of it.
struct ImportFailureCase {
  std::string title;
  std::string obj;
  std::optional<std::string> model_name;
  std::string text;
};

class ImportFailures : public ObjFolder, public ::testing::WithParamInterface<ImportFailureCase> {};

// The collection and its TIN part are created before the file is loaded; nothing of the file
// reaches the part.
TEST_P(ImportFailures, LeaveAnEmptyTinPart) {
  write("model.obj", GetParam().obj);
  std::optional<ReaderImportOptions> options;
  if (GetParam().model_name) options = model_named(*GetParam().model_name);
  const auto run = run_import(folder(), "model.obj", options);
  ASSERT_FALSE(run.result.has_value());
  EXPECT_EQ(run.error(), GetParam().text);
  // run_import keeps the collection in the ImportRun even when the import fails, which is what
  // lets the test look at the part left behind.
  ASSERT_TRUE(run.collection.has_value());
  ASSERT_EQ(run.collection->parts.size(), 1u);
  EXPECT_TRUE(run.tin().points.empty());
  EXPECT_TRUE(run.tin().triangles.empty());
}

// Names are compared exactly, so neither "b" nor " B" finds B. The check for faces comes before
// the search for the name: "edges" exists in the last case, and the answer is still that the file
// holds no faces.
INSTANTIATE_TEST_SUITE_P(
    Files, ImportFailures,
    ::testing::Values(
        ImportFailureCase{"FaceBeyondPositions", "v 0 0 0\nf 1 2 3\n", std::nullopt,
                          "File (type: OBJ) cannot be parsed into a valid geometry: "
                          "FaceVertexOutOfBounds."},
        ImportFailureCase{
            "MalformedFace", "v 0 0 0\nf 1 1 1 # note\n", std::nullopt,
            "File (type: OBJ) cannot be parsed into a valid geometry: FaceParseError."},
        ImportFailureCase{"NotUtf8", "v 0 0 \xc3\n", std::nullopt,
                          "File (type: OBJ) cannot be parsed into a valid geometry: ReadError."},
        ImportFailureCase{"NameDiffersInCase", std::string(kTwoObjects), "b",
                          "Desired model is \"b\", but it was not found in the file."},
        ImportFailureCase{"NameWithSpaces", std::string(kTwoObjects), " B",
                          "Desired model is \" B\", but it was not found in the file."},
        ImportFailureCase{
            "OnlyPoints", "v 0 0 0\nv 1 0 0\nv 0 1 0\n", std::nullopt,
            "File (type: OBJ) cannot be parsed into a valid geometry: the file holds no "
            "faces."},
        ImportFailureCase{
            "OnlyLines", "o edges\nv 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3 1\n", std::nullopt,
            "File (type: OBJ) cannot be parsed into a valid geometry: the file holds no "
            "faces."},
        ImportFailureCase{
            "Empty", "", std::nullopt,
            "File (type: OBJ) cannot be parsed into a valid geometry: the file holds no "
            "faces."},
        ImportFailureCase{
            "NoFacesButAWantedName", "o edges\nv 0 0 0\nl 1 1\n", "edges",
            "File (type: OBJ) cannot be parsed into a valid geometry: the file holds no "
            "faces."}),
    [](const auto& info) { return info.param.title; });

// Checks the typed error inside the report, where the cases above check only its text. The vertex
// has one coordinate instead of three, hence PositionParseError.
TEST_F(ObjImport, LoaderFailureCarriesTheParserError) {
  write("model.obj", "v 1\n");
  const auto run = run_import(folder(), "model.obj");
  ASSERT_FALSE(run.result.has_value());
  const auto* error = run.result.error().error_as<ParserError>();
  // error_as gives a null pointer when the report holds another kind of error, so this has to
  // stand before the dereference.
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(*error, ParserError(parser_errors::InvalidGeometry{"OBJ", "PositionParseError"}));
}

TEST_F(ObjImport, MissingFileOpensNoCollection) {
  const auto run = run_import(folder(), "absent.obj");
  EXPECT_EQ(run.error(), "invalid file : '" + (folder() / "absent.obj").string() + " not found'");
  // Unlike a file that fails to parse, a missing one is noticed before the collection is opened,
  // so there is no empty part to find.
  EXPECT_FALSE(run.collection.has_value());
}

TEST_F(ObjImport, RunsInsideTheParseFileSpan) {
  kel_helper::tracing::ScopedCapture capture;
  write("model.obj", "v 1 2 3\nf 1 1 1\n");
  ASSERT_TRUE(run_import(folder(), "model.obj").result.has_value());
  const auto events = capture.events();
  // front() on an empty list is undefined, so the test stops here if nothing was recorded.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().target, "kel_parsers::obj");
  EXPECT_THAT(events.front().spans, ::testing::Contains("parse_file"));
}

// parse_file only prepares the work. The file is still there when it is called and gone before
// get(), so the "not found" error shows that reading begins at get(). Had it begun earlier, the
// import could have succeeded.
TEST_F(ObjImport, ParseFileRunsOnlyWhenWaitedOn) {
  write("model.obj", "v 1 2 3\nf 1 1 1\n");
  auto operation = parse_file(folder(), "model.obj", std::nullopt, InMemoryTarget{});
  std::filesystem::remove(folder() / "model.obj");
  const auto collection = operation.get();
  ASSERT_FALSE(collection.has_value());
  EXPECT_THAT(collection.error().text(), ::testing::EndsWith("model.obj not found'"));
}

}  // namespace
}  // namespace kel_parsers::obj
