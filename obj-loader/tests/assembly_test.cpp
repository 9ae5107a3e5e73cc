// Model assembly, in both float types: cuts, triangulation, de-duplication, bounds and colours.
#include <gtest/gtest.h>

#include "mesh_export.hpp"
#include "test_support.hpp"

namespace obj {
namespace {

using testing::load;
using testing::single_mesh;
using testing::values;
using Indices = std::vector<std::uint32_t>;

// An empty fixture: it only lets each test below run once per type in testing::FloatTypes.
template <class F>
class ObjAssembly : public ::testing::Test {};
TYPED_TEST_SUITE(ObjAssembly, testing::FloatTypes);

// Corners of a unit square, used as a prefix so that face statements can name positions 1 to 4.
constexpr std::string_view kFourVertices = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

template <class F>
std::vector<std::string> model_names(const ObjLoadResult<F>& result) {
  std::vector<std::string> names;
  for (const auto& model : result.models) names.push_back(model.name);
  return names;
}

// Checks where models begin and end by comparing their names and index counts. Triangulation is
// on, so a quad adds 6 indices and a triangle 3.
TYPED_TEST(ObjAssembly, ModelsAreCutAtObjectsMaterialChangesAndTheEnd) {
  using F = TypeParam;
  using Names = std::vector<std::string>;
  const std::string v(kFourVertices);
  struct Case {
    std::string name;
    std::string text;
    Names models;
    std::vector<std::size_t> index_counts;
  };
  // An object with no pending faces vanishes when another object follows, yet the last one is kept
  // even when empty. A "usemtl" cuts only if the material really changes and faces are pending.
  const Case cases[] = {
      {"an empty source", "", {"unnamed_object"}, {0}},
      {"faces without an object", v + "f 1 2 3\n", {"unnamed_object"}, {3}},
      {"a last object without faces", v + "o A\nf 1 2 3\no B\n", {"A", "B"}, {3, 0}},
      {"an object directly followed by another", v + "o A\no B\nf 1 2 3\n", {"B"}, {3}},
      {"faces before the first object",
       v + "f 1 2 3\ng A\nf 1 2 3 4\n",
       {"unnamed_object", "A"},
       {3, 6}},
      {"a material change inside an object",
       "mtllib a.mtl\n" + v + "o A\nf 1 2 3\nusemtl red\nf 1 2 3\n",
       {"A", "A"},
       {3, 3}},
      {"the same material again",
       "mtllib a.mtl\n" + v + "usemtl red\nf 1 2 3\nusemtl red\nf 1 2 3\n",
       {"unnamed_object"},
       {6}},
      {"a material change before any face",
       "mtllib a.mtl\nusemtl red\n" + v + "f 1 2 3\n",
       {"unnamed_object"},
       {3}},
  };
  // Ignores the requested library name and always supplies "red" at index 0, so no file is needed.
  const MaterialLoader one_material = [](std::string_view) {
    return std::expected<MaterialLibrary, ObjLoadError>(
        MaterialLibrary{{testing::named_material("red")}, {{"red", 0}}});
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = load<F>(c.text, kTriangleMeshOptions, one_material);
    // ASSERT leaves the test before the result is dereferenced; the EXPECT checks below let the
    // remaining cases run.
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(model_names(*result), c.models);
    std::vector<std::size_t> counts;
    for (const auto& model : result->models) counts.push_back(model.mesh.indices.size());
    EXPECT_EQ(counts, c.index_counts);
  }
}

// The faces pending at a "usemtl" must be exported with the material in force before it, so the
// cut has to come before the switch.
TYPED_TEST(ObjAssembly, AMaterialChangeGivesTheEarlierFacesTheEarlierMaterial) {
  using F = TypeParam;
  const MaterialLoader library = [](std::string_view) {
    return std::expected<MaterialLibrary, ObjLoadError>(
        MaterialLibrary{{testing::named_material("red"), testing::named_material("blue")},
                        {{"red", 0}, {"blue", 1}}});
  };
  const auto result =
      load<F>(std::string("mtllib x.mtl\n") + std::string(kFourVertices) +
                  "f 1 2 3\nusemtl blue\nf 1 2 3\nusemtl red\nf 2 3 4\nusemtl unknown\nf 1 2 4\n",
              kTriangleMeshOptions, library);
  ASSERT_TRUE(result.has_value());
  // Three material changes follow the first face, which makes four models. The first has no
  // material yet, and the name "unknown" is not in the library, so the last has none either.
  ASSERT_EQ(result->models.size(), 4U);
  EXPECT_EQ(result->models[0].mesh.material_id, std::nullopt);
  EXPECT_EQ(result->models[1].mesh.material_id, 1U);
  EXPECT_EQ(result->models[2].mesh.material_id, 0U);
  EXPECT_EQ(result->models[3].mesh.material_id, std::nullopt);
}

struct TriangulationCase {
  std::string_view name;
  std::string_view faces;
  Indices indices;
  // Number of distinct output vertices, not of corners.
  std::size_t vertices;
};

// A face becomes a fan around its first corner, and corners with the same references share one
// output vertex, numbered in the order first met.
TYPED_TEST(ObjAssembly, TriangulationFansFacesAndSharesRepeatedReferences) {
  using F = TypeParam;
  // Points and lines are padded to a triangle by repeating their last corner. In the last case the
  // corners number 0, 1, 0, 1, and the fan takes corners (0, 1, 2) and (0, 2, 3), which gives 0,
  // 1, 0 and 0, 0, 1.
  const TriangulationCase cases[] = {
      {"a triangle", "f 1 2 3\n", {0, 1, 2}, 3},
      {"a quad", "f 1 2 3 4\n", {0, 1, 2, 0, 2, 3}, 4},
      {"a pentagon", "f 1 2 3 4 5\n", {0, 1, 2, 0, 2, 3, 0, 3, 4}, 5},
      {"a repeated reference", "f 1 2 2\n", {0, 1, 1}, 2},
      {"a point", "f 2\n", {0, 0, 0}, 1},
      {"a line", "l 1 2\n", {0, 1, 1}, 2},
      {"l with three references is a triangle", "l 1 2 3\n", {0, 1, 2}, 3},
      {"shared vertices across faces", "f 1 2 3\nf 3 2 4\n", {0, 1, 2, 2, 1, 3}, 4},
      {"references that differ only in the normal", "f 1//1 1//2 2//1\n", {0, 1, 2}, 3},
      {"one position with two normals, each met again",
       "f 1//1 1//2 1//1 1//2\n",
       {0, 1, 0, 0, 0, 1},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fifth position serves the pentagon, and the two normals serve the "//" cases.
    const auto mesh = single_mesh<F>(std::string(kFourVertices) + "v 2 2 2\nvn 0 0 1\nvn 0 1 0\n" +
                                     std::string(c.faces));
    EXPECT_EQ(mesh.indices, c.indices);
    EXPECT_EQ(mesh.positions.size(), 3 * c.vertices);
    // Every face is a triangle after the fan, so no sizes are recorded.
    EXPECT_TRUE(mesh.face_sizes.empty());
  }
}

// References count over the whole file while output indices restart in each model.
TYPED_TEST(ObjAssembly, EachModelNumbersItsOwnVerticesFromZero) {
  using F = TypeParam;
  const auto result = load<F>(
      "o A\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
      "o B\nv 5 5 5\nv 6 5 5\nv 5 6 5\nf 4 5 6\nf -3 -1 -2\n"
      "o C\nf 1 2 3\n");
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->models.size(), 3U);
  const auto& a = result->models[0].mesh;
  const auto& b = result->models[1].mesh;
  const auto& c = result->models[2].mesh;
  EXPECT_EQ(a.indices, (Indices{0, 1, 2}));
  // Six positions have been read when B's faces come, so -3 -1 -2 means 4, 6, 5. B numbered 4, 5,
  // 6 as 0, 1, 2, which gives 0, 2, 1.
  EXPECT_EQ(b.indices, (Indices{0, 1, 2, 0, 2, 1}));
  EXPECT_EQ(b.positions, values<F>({5, 5, 5, 6, 5, 5, 5, 6, 5}));
  // C names A's vertices again and gets its own copies of them.
  EXPECT_EQ(c.indices, (Indices{0, 1, 2}));
  EXPECT_EQ(c.positions, a.positions);
}

// Upper bounds can only be checked at the cut: when "f 1 2 3" is read the position list is still
// empty.
TYPED_TEST(ObjAssembly, FacesMayNameVerticesReadLaterInTheSameModel) {
  const auto mesh = single_mesh<TypeParam>("f 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n");
  EXPECT_EQ(mesh.indices, (Indices{0, 1, 2}));
}

struct BoundsCase {
  std::string_view name;
  std::string_view faces;
  ObjLoadError error;
};

// Each kind of reference fails with its own error, including values at both ends of the 64-bit
// range, where index arithmetic could overflow.
TYPED_TEST(ObjAssembly, ReferencesBeyondTheValueListsFailWithTheirCase) {
  using F = TypeParam;
  // The prefix holds four positions, two texcoords and one normal, so 5, 3 and 2 are the first
  // positive indices out of range, and -5 is one step before the first position.
  const BoundsCase cases[] = {
      {"position 0", "f 0 1 2\n", ObjLoadError::FaceVertexOutOfBounds},
      {"position past the end", "f 1 2 5\n", ObjLoadError::FaceVertexOutOfBounds},
      {"negative before the first", "f -5 1 2\n", ObjLoadError::FaceVertexOutOfBounds},
      {"largest index", "f 9223372036854775807 1 2\n", ObjLoadError::FaceVertexOutOfBounds},
      {"smallest index", "f -9223372036854775808 1 2\n", ObjLoadError::FaceVertexOutOfBounds},
      {"texcoord past the end", "f 1/3 2/1 3/1\n", ObjLoadError::FaceTexCoordOutOfBounds},
      {"texcoord far past the end", "f 1/9223372036854775807 2 3\n",
       ObjLoadError::FaceTexCoordOutOfBounds},
      {"normal past the end", "f 1//1 2//2 3//1\n", ObjLoadError::FaceNormalOutOfBounds},
      {"empty polygon", "f 1 2 3\nf\n", ObjLoadError::InvalidPolygon},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text =
        std::string(kFourVertices) + "vt 0 0\nvt 1 0\nvn 0 0 1\n" + std::string(c.faces);
    // The expected value is an error, so a load that succeeds fails the comparison too.
    EXPECT_EQ(load<F>(text), std::unexpected(c.error));
  }
}

TYPED_TEST(ObjAssembly, AbsentTexcoordsAndNormalsAreFine) {
  using F = TypeParam;
  // "0" as texture coordinate means none; a texcoord without any "vt" is not looked up.
  const auto mesh = single_mesh<F>(std::string(kFourVertices) + "f 1/0 2/7/9 3\n");
  EXPECT_EQ(mesh.indices, (Indices{0, 1, 2}));
  // The references 7 and 9 pass only because their lists are empty; in the bounds test above,
  // non-empty lists make such references fail.
  EXPECT_TRUE(mesh.texcoords.empty());
  EXPECT_TRUE(mesh.normals.empty());
}

TYPED_TEST(ObjAssembly, OneColouredVertexColoursEveryVertex) {
  using F = TypeParam;
  const auto mesh = single_mesh<F>("v 0 0 0 1 0.5 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  // The colour list holds a single triple for three positions, and that triple is repeated for
  // each output vertex.
  EXPECT_EQ(mesh.vertex_colors, (std::vector<float>{1, 0.5F, 0, 1, 0.5F, 0, 1, 0.5F, 0}));
}

TYPED_TEST(ObjAssembly, ColoursAreTakenByPositionInTheColourList) {
  using F = TypeParam;
  const auto mesh = single_mesh<F>("v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 3 1 2\n");
  // "f 3 1 2" outputs the third position first, so the colours come out blue, red, green.
  EXPECT_EQ(mesh.vertex_colors, (std::vector<float>{0, 0, 1, 1, 0, 0, 0, 1, 0}));
}

TYPED_TEST(ObjAssembly, AVertexBeyondTheColourListPrintsTwoLinesAndFails) {
  using F = TypeParam;
  ::testing::internal::CaptureStdout();
  // Two colours for three positions: the third vertex would need floats 6 to 8 of a list of length
  // 6.
  const auto result = load<F>("v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0\nf 1 2 3\n");
  // Capturing ends before the checks, so their failure messages still reach the console.
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, std::unexpected(ObjLoadError::FaceColorOutOfBounds));
  // Both lengths count floats, not vertices: two colours make 6 and three positions make 9.
  EXPECT_EQ(printed, "add_vertex v_color.len=6\nadd_vertex pos.len=9\n");
}

// Polygons keep their corners in order, and face_sizes tells where each one ends.
TYPED_TEST(ObjAssembly, WithoutTriangulationFacesKeepTheirSizes) {
  using F = TypeParam;
  const ObjLoadOptions polygons{.shared_index = true};
  const std::string v(kFourVertices);
  struct Case {
    std::string faces;
    Indices indices;
    Indices sizes;
  };
  // Sizes stay empty when all faces are triangles; one face of another length makes the list cover
  // every face. An empty "f" is kept as size 0 here, whereas the bounds test expects
  // InvalidPolygon for it.
  const Case cases[] = {
      {"f 1 2 3\nf 1 2 3 4\n", {0, 1, 2, 0, 1, 2, 3}, {3, 4}},
      {"f 1 2 3\nf 2 3 4\n", {0, 1, 2, 1, 2, 3}, {}},
      {"f 1\nl 1 2\n", {0, 0, 1}, {1, 2}},
      {"f 1 2 3\nf\n", {0, 1, 2}, {3, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    const auto mesh = single_mesh<F>(v + c.faces, polygons);
    EXPECT_EQ(mesh.indices, c.indices);
    EXPECT_EQ(mesh.face_sizes, c.sizes);
  }
}

TYPED_TEST(ObjAssembly, SkipFlagsDropPointAndLineFaces) {
  using F = TypeParam;
  const std::string text = std::string(kFourVertices) + "f 4\nl 3 4\nf 1 2 3\n";
  auto options = kTriangleMeshOptions;
  options.skip_points = true;
  // The skipped point must not claim a number. The line gives positions 3 and 4 the numbers 0 and
  // 1, padded to 0, 1, 1; the triangle then adds 2 and 3 and reuses 0 for position 3.
  EXPECT_EQ(single_mesh<F>(text, options).indices, (Indices{0, 1, 1, 2, 3, 0}));
  options.skip_lines = true;
  EXPECT_EQ(single_mesh<F>(text, options).indices, (Indices{0, 1, 2}));
  options = ObjLoadOptions{.shared_index = true, .skip_points = true, .skip_lines = true};
  const auto mesh = single_mesh<F>(text, options);
  EXPECT_EQ(mesh.indices, (Indices{0, 1, 2}));
  // With the point and the line gone only a triangle remains, so the sizes are empty although
  // triangulation is off.
  EXPECT_TRUE(mesh.face_sizes.empty());
}

TYPED_TEST(ObjAssembly, SkippedLineElementsAreCountedAndNeitherReadNorCutAModel) {
  using F = TypeParam;
  // The "l" statements make no faces, so "o edges" has none pending when "o mesh" comes; the
  // malformed one is not read at all.
  const std::string text =
      std::string(kFourVertices) + "o edges\nl 1 2 3 4 1\nl 2 x\no mesh\nf 1 2 3\nl 3 4\nf 1 3 4\n";
  auto options = kTriangleMeshOptions;
  options.skip_line_elements = true;
  const auto result = load<F>(text, options);
  ASSERT_TRUE(result.has_value()) << result.error();
  // All three "l" statements count, including the malformed "l 2 x".
  EXPECT_EQ(result->skipped_line_elements, 3u);
  ASSERT_EQ(result->models.size(), 1u);
  EXPECT_EQ(result->models[0].name, "mesh");
  // Both faces land in one model and share positions 1 and 3, so the "l 3 4" between them did not
  // cut.
  EXPECT_EQ(result->models[0].mesh.indices, (Indices{0, 1, 2, 0, 2, 3}));

  // The same kind of statement without the flag is read as a face and adds nothing to the count.
  const auto read = load<F>(std::string(kFourVertices) + "l 1 2 3\n");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->skipped_line_elements, 0u);
  EXPECT_EQ(read->models[0].mesh.indices, (Indices{0, 1, 2}));
}

// Each attribute has its own index list with one entry per corner, so all three lists have six
// entries here.
TYPED_TEST(ObjAssembly, SeparateIndicesDeduplicateEachAttributeOnItsOwn) {
  using F = TypeParam;
  const ObjLoadOptions separate{.triangulate = true};
  const auto mesh = single_mesh<F>(std::string(kFourVertices) +
                                       "vt 0.5 0.5\nvt 1 1\nvn 0 0 1\nvn 1 0 0\n"
                                       "f 1 2/2/2 3/1\nf 1/2/1 3/1 4\n",
                                   separate);
  EXPECT_EQ(mesh.indices, (Indices{0, 1, 2, 0, 2, 3}));
  // Four distinct positions of three values each; a position is not duplicated when its texcoord
  // or normal differs.
  EXPECT_EQ(mesh.positions.size(), 12U);
  // The first vertex names no texcoord: the file's first one stands in, later ones repeat.
  EXPECT_EQ(mesh.texcoord_indices, (Indices{0, 1, 0, 1, 0, 0}));
  EXPECT_EQ(mesh.texcoords, values<F>({0.5, 0.5, 1, 1}));
  // A corner without a normal repeats the entry before it: the third corner takes 1 from the
  // second, and the last two take 0 from the fourth.
  EXPECT_EQ(mesh.normal_indices, (Indices{0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(mesh.normals, values<F>({0, 0, 1, 1, 0, 0}));
}

// Colours have no index list of their own, so they must be appended together with the positions
// they belong to.
TYPED_TEST(ObjAssembly, SeparateIndicesKeepColoursAlignedWithPositions) {
  using F = TypeParam;
  const auto mesh =
      single_mesh<F>("v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nf 2 3 2 1\n", ObjLoadOptions{});
  // Position 2 is met twice and keeps number 0. Positions 2, 3, 1 are output in that order, so the
  // colours are green, blue, red.
  EXPECT_EQ(mesh.indices, (Indices{0, 1, 0, 2}));
  EXPECT_EQ(mesh.vertex_colors, (std::vector<float>{0, 1, 0, 0, 0, 1, 1, 0, 0}));
  EXPECT_EQ(mesh.face_sizes, (Indices{4}));
}

// Four billion vertices do not fit a test; the cap is lowered to show the export refuses to
// number past it instead of wrapping.
TYPED_TEST(ObjAssembly, AModelWithMoreVerticesThanIndicesCanNameFails) {
  using F = TypeParam;
  ValueLists<F> lists;
  lists.positions = values<F>({0, 0, 0, 1, 0, 0, 0, 1, 0});
  lists.texcoords = values<F>({0, 0, 1, 1, 0, 1});
  PendingFaces faces;
  // Built by hand and not parsed, so these references are already zero-based; kAbsentIndex marks
  // the missing normal.
  faces.references = {{0, 0, kAbsentIndex}, {1, 1, kAbsentIndex}, {2, 2, kAbsentIndex}};
  faces.lengths = {3};
  // Shared and separate indices number their vertices differently, so the cap is checked for both.
  for (const bool shared : {true, false}) {
    SCOPED_TRACE(shared);
    const ObjLoadOptions options{.shared_index = shared, .triangulate = true};
    ExportScratch scratch;
    // Three vertices fit a cap of 3 exactly, and a cap of 2 refuses the third. Positions and
    // texcoords both have three entries, yet the position error is the one expected in either
    // mode. The scratch is reused across the two calls, as one load does for its cuts.
    EXPECT_TRUE(export_mesh(lists, faces, options, std::nullopt, scratch, 3).has_value());
    EXPECT_EQ(export_mesh(lists, faces, options, std::nullopt, scratch, 2),
              std::unexpected(ObjLoadError::FaceVertexOutOfBounds));
  }
}

}  // namespace
}  // namespace obj
