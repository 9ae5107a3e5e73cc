// The OBJ header inspection on files written by the tests.
#include "kel_parsers/obj/header.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kel_helper/tracing.hpp"
#include "kel_parsers/obj/loader_error.hpp"
#include "kel_testing/hostile_files.hpp"
#include "kel_testing/peak_memory.hpp"
#include "test_support.hpp"

namespace kel_parsers::obj {
namespace {

using kel_geometry::Color;
using testing::ObjFolder;

// Ka 0.1 0.2 0.3, Kd 0.4 0.5 0.6, d 0.5; and a plain red material.
constexpr std::string_view kMaterials =
    "newmtl rock\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nd 0.5\n"
    "newmtl red\nKd 1 0 0\n";

// Three positions and no face. OBJ indices count from 1, so "f 1 2 3" uses all of them and index 4
// is already out of bounds.
constexpr std::string_view kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";

// Only what varies between the cases is listed here; header_of fills in the rest.
struct Expected {
  std::string name;
  bool textured = false;
  std::optional<Color> color{};
};

// Starts from a default FileHeader, so comparing whole headers also proves that the fields not set
// here, such as offsets and srs, keep their defaults. A textured model is expected to list exactly
// two Float64 properties, tex_u before tex_v.
FileHeader header_of(const Expected& expected) {
  FileHeader header;
  header.name = expected.name;
  header.geometry_kind = GeometryKind::Tin;
  if (expected.textured) {
    header.properties = {{"tex_u", PropertyType::Float64}, {"tex_v", PropertyType::Float64}};
  }
  header.color = expected.color;
  return header;
}

// The title becomes part of the test's name, so it must be unique within the suite and hold only
// letters, digits and underscores.
struct ListingCase {
  std::string title;
  std::string obj;
  GeometryKind expected_kind;
  std::vector<Expected> headers;
};

class HeaderListing : public ObjFolder, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(HeaderListing, DescribesEveryModelInLoadOrder) {
  // The library is written for each case, but it counts only where the OBJ text names it with
  // mtllib.
  write("rocks.mtl", kMaterials);
  write("model.obj", GetParam().obj);
  auto headers = parse_header(folder(), "model.obj", GetParam().expected_kind);
  ASSERT_TRUE(headers.has_value()) << headers.error().text();
  std::vector<FileHeader> expected;
  for (const auto& e : GetParam().headers) expected.push_back(header_of(e));
  // Compares the vectors whole, so a missing, extra or reordered model fails as well as a wrong
  // field.
  EXPECT_EQ(*headers, expected);
}

// A std::string, because the cases join it to literals with +, which a string_view does not offer
// here.
const std::string kT = std::string(kTriangle);

// Colours start with the opacity, which is 1 where the material has no d line, as with red. Tin
// takes the diffuse Kd and Undefined the ambient Ka, so rock gives 0.4 0.5 0.6 or 0.1 0.2 0.3. A
// usemtl between faces splits an object into models that share its name: slab yields three, the
// first without a colour. An object without faces is dropped when another object follows, but kept
// when it is the last. The short position in the final case would fail for Tin, which shows that a
// PointSet request never parses the text.
INSTANTIATE_TEST_SUITE_P(
    Files, HeaderListing,
    ::testing::Values(
        ListingCase{"Empty", "", GeometryKind::Tin, {{"unnamed_object"}}},
        ListingCase{
            "FacesWithoutObject", kT + "f 1 2 3\n", GeometryKind::Undefined, {{"unnamed_object"}}},
        ListingCase{"LastObjectWithoutFaces",
                    kT + "o A\nf 1 2 3\no B\n",
                    GeometryKind::Tin,
                    {{"A"}, {"B"}}},
        ListingCase{
            "ObjectFollowedByObject", kT + "o A\no B\nf 1 2 3\n", GeometryKind::Tin, {{"B"}}},
        ListingCase{"TexturedFaces",
                    kT + "vt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n",
                    GeometryKind::Tin,
                    {{"unnamed_object", true}}},
        ListingCase{"TexcoordsNotNamedByFaces",
                    kT + "vt 0 0\nf 1 2 3\n",
                    GeometryKind::Tin,
                    {{"unnamed_object", false}}},
        ListingCase{"DiffuseForTin",
                    "mtllib rocks.mtl\n" + kT + "usemtl rock\nf 1 2 3\n",
                    GeometryKind::Tin,
                    {{"unnamed_object", false, Color{0.5F, 0.4F, 0.5F, 0.6F}}}},
        ListingCase{"AmbientForAnyKind",
                    "mtllib rocks.mtl\n" + kT + "usemtl rock\nf 1 2 3\n",
                    GeometryKind::Undefined,
                    {{"unnamed_object", false, Color{0.5F, 0.1F, 0.2F, 0.3F}}}},
        ListingCase{"MaterialChangeInsideObject",
                    "mtllib rocks.mtl\n" + kT + "o slab\nf 1 2 3\nusemtl red\nf 1 2 3\n" +
                        "usemtl rock\nf 3 2 1\n",
                    GeometryKind::Tin,
                    {{"slab"},
                     {"slab", false, Color{1.0F, 1.0F, 0.0F, 0.0F}},
                     {"slab", false, Color{0.5F, 0.4F, 0.5F, 0.6F}}}},
        ListingCase{"UnknownMaterialHasNoColour",
                    "mtllib rocks.mtl\n" + kT + "usemtl granite\nf 1 2 3\n",
                    GeometryKind::Tin,
                    {{"unnamed_object"}}},
        ListingCase{"LaterLibraryLoads",
                    "mtllib missing.mtl\nmtllib rocks.mtl\n" + kT + "usemtl red\nf 1 2 3\n",
                    GeometryKind::Tin,
                    {{"unnamed_object", false, Color{1.0F, 1.0F, 0.0F, 0.0F}}}},
        ListingCase{"OtherKindListsNothing", kT + "f 1 2 3\n", GeometryKind::MultiLine, {}},
        ListingCase{"OtherKindDoesNotReadTheText", "v 1 2\n", GeometryKind::PointSet, {}}),
    [](const auto& info) { return info.param.title; });

// Both the displayed text and the loader's own code are checked, so neither can change unnoticed.
// The leading :: is needed because obj alone would name kel_parsers::obj in this scope.
struct FailureCase {
  std::string title;
  std::string obj;
  std::string text;
  std::optional<::obj::ObjLoadError> loader_error;
};

class HeaderFailures : public ObjFolder, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HeaderFailures, CarryTheLoadersError) {
  write("rocks.mtl", kMaterials);
  write("model.obj", GetParam().obj);
  // The kind must be one that loads the text: with PointSet, the same short position gives an
  // empty list and no error.
  auto headers = parse_header(folder(), "model.obj", GeometryKind::Tin);
  ASSERT_FALSE(headers.has_value());
  EXPECT_EQ(headers.error().text(), GetParam().text);
  // The pointer is null unless the report carries this exact error type, so it is checked before
  // use.
  const auto* carried = headers.error().error_as<ObjLoaderError>();
  ASSERT_NE(carried, nullptr);
  EXPECT_EQ(carried->error, GetParam().loader_error);
}

// A missing library is an error only when no other one loads; the listing case LaterLibraryLoads
// has the same missing name followed by a good library and succeeds. Bytes that are not UTF-8 fail
// the read even inside a comment.
INSTANTIATE_TEST_SUITE_P(
    Files, HeaderFailures,
    ::testing::Values(FailureCase{"ShortPosition", "v 1 2\n", "position parse error",
                                  ::obj::ObjLoadError::PositionParseError},
                      FailureCase{"FaceBeyondPositions", kT + "f 1 2 4\n",
                                  "face vertex index out of bounds",
                                  ::obj::ObjLoadError::FaceVertexOutOfBounds},
                      FailureCase{"InvalidUtf8Comment", kT + "# \xff\xfe\n", "read error",
                                  ::obj::ObjLoadError::ReadError},
                      FailureCase{"OnlyLibraryMissing", "mtllib missing.mtl\n" + kT + "f 1 2 3\n",
                                  "open file failed", ::obj::ObjLoadError::OpenFileFailed},
                      // Libraries are read only from the OBJ file's own folder.
                      FailureCase{"LibraryOutsideTheFolder",
                                  "mtllib ../rocks.mtl\n" + kT + "f 1 2 3\n", "open file failed",
                                  ::obj::ObjLoadError::OpenFileFailed},
                      FailureCase{"AbsoluteLibrary", "mtllib /etc/passwd\n" + kT + "f 1 2 3\n",
                                  "open file failed", ::obj::ObjLoadError::OpenFileFailed}),
    [](const auto& info) { return info.param.title; });

class HeaderOpening : public ObjFolder {};

TEST_F(HeaderOpening, MissingFileGivesTheSystemsMessageWhateverTheKind) {
  // MultiLine lists nothing for an existing OBJ file, yet a missing one is still an error, so the
  // file must be opened before the kind decides whether to parse.
  for (const GeometryKind kind : {GeometryKind::Tin, GeometryKind::MultiLine}) {
    auto headers = parse_header(folder(), "absent.obj", kind);
    ASSERT_FALSE(headers.has_value());
    EXPECT_EQ(headers.error().text(), "No such file or directory (os error 2)");
  }
}

TEST_F(HeaderOpening, FolderIsRefusedAsTheSystemWould) {
  // The folder carries the .obj ending, so a check of the name alone would not catch it. The
  // expected text is that of EISDIR, which is 21 on Linux.
  std::filesystem::create_directory(folder() / "sub.obj");
  auto headers = parse_header(folder(), "sub.obj", GeometryKind::Tin);
  ASSERT_FALSE(headers.has_value());
  EXPECT_EQ(headers.error().text(), "Is a directory (os error 21)");
}

TEST_F(HeaderOpening, AbsoluteFileNameStandsForItself) {
  write("model.obj", kT + "o A\nf 1 2 3\n");
  // The folder does not exist, so the call can succeed only if the absolute name replaces it
  // instead of being appended to it.
  auto headers = parse_header("/nonexistent", (folder() / "model.obj").string(), GeometryKind::Tin);
  ASSERT_TRUE(headers.has_value()) << headers.error().text();
  ASSERT_EQ(headers->size(), 1u);
  EXPECT_EQ(headers->front().name, "A");
}

TEST_F(HeaderOpening, RunsInsideTheParseHeaderSpan) {
  // The capture has to exist before the call, or the event sent at its start would be missed.
  kel_helper::tracing::ScopedCapture capture;
  write("model.obj", kT);
  // Positions without a face still parse, so this short text is enough to get through the call.
  ASSERT_TRUE(parse_header(folder(), "model.obj", GeometryKind::Tin).has_value());
  const auto events = capture.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().target, "kel_parsers::obj");
  EXPECT_EQ(events.front().message, "filename=model.obj");
  EXPECT_THAT(events.front().spans, ::testing::Contains("parse_header"));
}

TEST_F(HeaderOpening, ALatin1MaterialNameStillGivesItsColour) {
  // Windows-1252 bytes: "matériau" with é as E9, in both files.
  write("mat\xe9riaux.mtl", "newmtl mat\xe9riau\nKd 0.4 0.5 0.6\nd 0.5\n");
  // The byte E9 followed by a plain letter is not valid UTF-8. It stands in the library's file
  // name and in the material's name, and both must still be matched to their counterparts for the
  // colour to be found.
  write("model.obj", "mtllib mat\xe9riaux.mtl\n" + kT + "o A\nusemtl mat\xe9riau\nf 1 2 3\n");
  auto headers = parse_header(folder(), "model.obj", GeometryKind::Tin);
  ASSERT_TRUE(headers.has_value()) << headers.error().text();
  EXPECT_EQ(*headers,
            std::vector<FileHeader>{header_of({"A", false, Color{0.5F, 0.4F, 0.5F, 0.6F}})});
}

TEST_F(HeaderOpening, AnEndlessLineFailsWithinBoundedMemory) {
  // The size is 20 GiB, but as a sparse file it takes hardly any disk space. The unwritten part
  // reads as zero bytes, so no newline ever ends the line that starts with "o ".
  ASSERT_TRUE(
      kel_testing::write_sparse_file(folder() / "endless.obj", "o ", std::uint64_t{20} << 30));
  const kel_testing::PeakMemory memory;
  auto headers = parse_header(folder(), "endless.obj", GeometryKind::Tin);
  ASSERT_FALSE(headers.has_value());
  EXPECT_EQ(headers.error().text(), "line too long");
  // The limit is 512 MiB, a fortieth of the file's size, so reading the line whole before refusing
  // it would break it.
  EXPECT_LT(memory.peak_bytes(), std::uint64_t{512} << 20);
}

TEST(HeadersOfModels, MaterialBeyondTheListGivesNoColour) {
  ::obj::ObjModel<float> model;
  model.name = "A";
  // Material ids count from 0, so id 1 lies one past the end of a list with a single material. The
  // model is still listed, only without a colour.
  model.mesh.material_id = 1;
  const std::vector<::obj::ObjMaterial> one(1);
  const auto headers = headers_of_models({model}, one, GeometryKind::Tin);
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_FALSE(headers.front().color.has_value());
}

}  // namespace
}  // namespace kel_parsers::obj
