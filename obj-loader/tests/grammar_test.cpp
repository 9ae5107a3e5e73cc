// The OBJ statement grammar, in both float types: values, names, materials and exact errors.
#include <gtest/gtest.h>

#include <map>

#include "test_support.hpp"

namespace obj {
namespace {

using testing::load;
using testing::single_mesh;
using testing::values;

// Feeds short OBJ texts to the loader, once per float type, and compares the outcome with tables
// of expected errors, mesh values, names and materials. A load has two separate outcomes: the call
// itself can fail on a bad statement, while the result carries its own success or error for the
// material libraries. The material tests replace the disk with FakeLibraries, whose loader is
// handed to the load call and records the names it was asked for.
template <class F>
class ObjGrammar : public ::testing::Test {};
TYPED_TEST_SUITE(ObjGrammar, testing::FloatTypes);

struct ErrorCase {
  std::string_view name;
  std::string_view text;
  ObjLoadError error;
};

TYPED_TEST(ObjGrammar, MalformedStatementsGiveTheirExactError) {
  using F = TypeParam;
  // Which error comes out depends on the statement and on how far it got: "f" without operands is
  // an InvalidPolygon, not a FaceParseError, and "f 1 2 1" with one position parses but is out of
  // bounds. Statements are judged in order, so in "the first failure wins" the short "v" on line
  // one hides the bad UTF-8 on line two.
  const ErrorCase cases[] = {
      {"v with two numbers", "v 1 2\n", ObjLoadError::PositionParseError},
      {"v with a letter", "v 1 2 x\n", ObjLoadError::PositionParseError},
      {"v with a decimal comma", "v 1,5 2 3\n", ObjLoadError::PositionParseError},
      {"v without operands", "v\n", ObjLoadError::PositionParseError},
      {"vt with one number", "vt 1\n", ObjLoadError::TexcoordParseError},
      {"vn with two numbers", "vn 1 2\n", ObjLoadError::NormalParseError},
      {"vn with a word", "vn 1 2 up\n", ObjLoadError::NormalParseError},
      {"f with a trailing comment", "v 1 2 3\nf 1 1 1 # c\n", ObjLoadError::FaceParseError},
      {"f with four index parts", "v 1 2 3\nf 1/1/1/1\n", ObjLoadError::FaceParseError},
      {"l with a word", "v 1 2 3\nl 1 x\n", ObjLoadError::FaceParseError},
      {"mtllib without operand", "mtllib\n", ObjLoadError::MaterialParseError},
      {"usemtl without name", "usemtl\n", ObjLoadError::MaterialParseError},
      {"usemtl with spaces only", "usemtl   \n", ObjLoadError::MaterialParseError},
      {"usemtl after a tab", "usemtl\tred\n", ObjLoadError::MaterialParseError},
      {"invalid UTF-8 in a comment", "# \xff\n", ObjLoadError::ReadError},
      {"invalid UTF-8 in an object name", "o caf\xe9\n", ObjLoadError::ReadError},
      {"f without operands", "f\n", ObjLoadError::InvalidPolygon},
      {"the first failure wins", "v 1\n# \xff\n", ObjLoadError::PositionParseError},
      {"a position that does not exist", "v 1 2 3\nf 1 2 1\n", ObjLoadError::FaceVertexOutOfBounds},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An expected that holds a value never equals an unexpected, so a text that loads by mistake
    // fails here too.
    EXPECT_EQ(load<F>(c.text), std::unexpected(c.error));
  }
}

// The texcoord and normal lists default to empty, so a row names them only when its text should
// fill them; the comparison still checks that they stay empty otherwise.
struct ValueCase {
  std::string_view name;
  std::string_view text;
  std::vector<double> positions;
  std::vector<float> colors;
  std::vector<double> texcoords = {};
  std::vector<double> normals = {};
};

// Converts the mesh values to double so that one table serves both float types. This needs table
// values that a float holds exactly, such as 0.25 or 30; a value like 0.1 would differ after
// widening.
std::vector<double> widen(const auto& list) {
  return {list.begin(), list.end()};
}

TYPED_TEST(ObjGrammar, VertexStatementsFillTheValueLists) {
  using F = TypeParam;
  // Most rows end in "f 1", which brings the first stored position into the mesh: had "V 9 9 9"
  // counted as a statement, 9 9 9 would appear instead of 4 5 6. A colour needs numbers four to
  // six complete, and a bad one drops the colour without an error. The Unicode row splits its
  // literal before "1" because a hex escape would otherwise swallow that digit.
  const ValueCase cases[] = {
      {"three numbers", "v 1 2 3\nf 1\n", {1, 2, 3}, {}},
      {"five numbers add no colour", "v 1 2 3 4 5\nf 1\n", {1, 2, 3}, {}},
      {"a comment after the position", "v 1 2 3 # red\nf 1\n", {1, 2, 3}, {}},
      {"six numbers add a colour", "v 1 2 3 0.5 0.25 1\nf 1\n", {1, 2, 3}, {0.5F, 0.25F, 1.0F}},
      {"a seventh number is ignored",
       "v 1 2 3 0.5 0.25 1 9\nf 1\n",
       {1, 2, 3},
       {0.5F, 0.25F, 1.0F}},
      {"a word in the colour adds none", "v 1 2 3 0.5 x 1\nf 1\n", {1, 2, 3}, {}},
      {"upper-case V is not a statement", "V 9 9 9\nv 4 5 6\nf 1\n", {4, 5, 6}, {}},
      {"comments", "#\n# v 9 9 9\n#v 9 9 9\nv 4 5 6\nf 1\n", {4, 5, 6}, {}},
      {"other statements are ignored", "s 1\nvp 1 2\ncurv 0 1 1 2\nv 4 5 6\nf 1\n", {4, 5, 6}, {}},
      {"CRLF line ends", "v 1 2 3\r\nf 1\r\n", {1, 2, 3}, {}},
      {"Unicode whitespace",
       "\tv\xe3\x80\x80"
       "1\xc2\xa0 2  3\n f\t1\n",
       {1, 2, 3},
       {}},
      {"signs and exponents", "v -1 +2 3e1\nf 1\n", {-1, 2, 30}, {}},
      {"negative references count back",
       "v 1 2 3\nv 4 5 6\nv 7 8 9\nf -1 -2 -3\n",
       {7, 8, 9, 4, 5, 6, 1, 2, 3},
       {}},
      {"vt takes two numbers and ignores a third",
       "vt 0.5 0.25 9\nv 1 2 3\nf 1/1\n",
       {1, 2, 3},
       {},
       {0.5, 0.25}},
      {"vn takes three numbers", "vn 0 0 1 7\nv 1 2 3\nf 1//1\n", {1, 2, 3}, {}, {}, {0, 0, 1}},
      {"values before an earlier object stay usable",
       "v 1 2 3\no first\no second\nf 1\n",
       {1, 2, 3},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mesh = single_mesh<F>(c.text);
    EXPECT_EQ(widen(mesh.positions), c.positions);
    EXPECT_EQ(mesh.vertex_colors, c.colors);
    EXPECT_EQ(widen(mesh.texcoords), c.texcoords);
    EXPECT_EQ(widen(mesh.normals), c.normals);
  }
}

TYPED_TEST(ObjGrammar, CoordinatesKeepThePrecisionOfTheirFloatType) {
  using F = TypeParam;
  // Near 4500123 neighbouring floats are 0.5 apart, so the float run expects 4500123.0 while the
  // double run keeps the fraction. Reading doubles by way of float would fail on the first two
  // numbers.
  const auto mesh = single_mesh<F>("v 4500123.123456789 -0.1 1e300\nf 1\n");
  EXPECT_EQ(mesh.positions, (std::vector<F>{static_cast<F>(4500123.123456789), static_cast<F>(-0.1),
                                            static_cast<F>(1e300)}));
}

struct NameCase {
  std::string_view line;
  std::string_view name;
};

TYPED_TEST(ObjGrammar, ObjectAndGroupNamesAreTheRestOfTheLineTrimmed) {
  using F = TypeParam;
  // The name is what remains after dropping one character and trimming both ends. "  o part" loses
  // one space, leaving " o part", which trims to "o part". Spaces inside a name stay as they are,
  // and an empty rest becomes "unnamed_object".
  const NameCase cases[] = {
      {"o\n", "unnamed_object"},
      {"o    \n", "unnamed_object"},
      {"o part\n", "part"},
      {"g two  words \n", "two  words"},
      {"  o part\n", "o part"},  // the first character of the line is dropped, not the keyword
      {"o\xe3\x80\x80name\n", "name"},
      {"o \xc3\x84rger\n", "\xc3\x84rger"},
      {"\xe3\x80\x80o x\n", "o x"},  // a multi-byte first character is dropped whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = std::string(c.line) + "v 1 2 3\nf 1 1 1\n";
    const auto result = load<F>(text);
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_EQ(result->models.size(), 1U);
    EXPECT_EQ(result->models[0].name, c.name);
  }
}

// Libraries by name: two materials in a.mtl, two in b.mtl (b's "red" replaces a's), failures.
class FakeLibraries {
 public:
  // The returned loader captures `this`, so the FakeLibraries object must outlive it. A name is
  // recorded before the outcome is chosen, so failed requests are listed too.
  MaterialLoader loader() {
    return [this](std::string_view name) -> std::expected<MaterialLibrary, ObjLoadError> {
      calls.emplace_back(name);
      if (name == "a.mtl") return library({"red", "green"});
      if (name == "b.mtl") return library({"blue", "red"});
      if (name == "empty.mtl") return MaterialLibrary{};
      if (name == "bad.mtl") return std::unexpected(ObjLoadError::MaterialParseError);
      if (name == "mat\xe9riaux.mtl") return library({"mat\xe9riau"});  // Latin-1 bytes
      return std::unexpected(ObjLoadError::OpenFileFailed);
    };
  }

  std::vector<std::string> calls;

 private:
  static MaterialLibrary library(std::initializer_list<std::string> names) {
    MaterialLibrary out;
    for (const auto& name : names) {
      // The index is taken before the push, when the size still equals the place the material will
      // get: "red" is 0 and "green" is 1. These indices count within this library only.
      out.positions[name] = out.materials.size();
      out.materials.push_back(testing::named_material(name));
    }
    return out;
  }
};

// Keeps order and duplicates, so a comparison also shows how the libraries were joined.
std::vector<std::string> names_of(const std::vector<ObjMaterial>& materials) {
  std::vector<std::string> names;
  for (const auto& m : materials) names.push_back(m.name);
  return names;
}

TYPED_TEST(ObjGrammar, TheMaterialOutcomeIsEveryLoadedMaterialOrTheLastFailure) {
  using F = TypeParam;
  using Names = std::vector<std::string>;
  struct Case {
    std::string_view text;
    std::expected<Names, ObjLoadError> outcome;
  };
  // One loaded material is enough to hide failures before or after it. An empty library loads but
  // adds none, so the earlier OpenFileFailed remains. Without any "mtllib" the outcome is a
  // success with an empty list. A replaced "red" stays in the list, which is why the last row has
  // four names.
  const Case cases[] = {
      {"", Names{}},
      {"mtllib missing.mtl\n", std::unexpected(ObjLoadError::OpenFileFailed)},
      {"mtllib missing.mtl\nmtllib a.mtl\n", Names{"red", "green"}},
      {"mtllib a.mtl\nmtllib missing.mtl\n", Names{"red", "green"}},
      {"mtllib missing.mtl\nmtllib bad.mtl\n", std::unexpected(ObjLoadError::MaterialParseError)},
      {"mtllib missing.mtl\nmtllib empty.mtl\n", std::unexpected(ObjLoadError::OpenFileFailed)},
      {"mtllib a.mtl\nmtllib b.mtl\n", Names{"red", "green", "blue", "red"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeLibraries libraries;
    const auto result = load<F>(c.text, kTriangleMeshOptions, libraries.loader());
    ASSERT_TRUE(result.has_value());
    // None of these texts has a vertex or a face, and one model is still expected, even for the
    // empty text.
    ASSERT_EQ(result->models.size(), 1U);
    if (c.outcome) {
      ASSERT_TRUE(result->materials.has_value()) << result->materials.error();
      EXPECT_EQ(names_of(*result->materials), *c.outcome);
    } else {
      EXPECT_EQ(result->materials, std::unexpected(c.outcome.error()));
    }
  }
}

TYPED_TEST(ObjGrammar, MtllibLoadsOnlyItsFirstOperand) {
  FakeLibraries libraries;
  ASSERT_TRUE(load<TypeParam>("mtllib a.mtl b.mtl\n", kTriangleMeshOptions, libraries.loader()));
  EXPECT_EQ(libraries.calls, std::vector<std::string>{"a.mtl"});
}

TYPED_TEST(ObjGrammar, WithoutAMaterialLoaderEveryLibraryFailsToOpen) {
  // No loader is passed here. The geometry still loads, and only the materials carry the error.
  const auto result = load<TypeParam>("mtllib a.mtl\nv 1 2 3\nf 1 1 1\n");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->materials, std::unexpected(ObjLoadError::OpenFileFailed));
}

TYPED_TEST(ObjGrammar, UsemtlSelectsByTheMergedMaterialMap) {
  using F = TypeParam;
  struct Case {
    std::string_view text;
    std::optional<std::size_t> material;
  };
  constexpr std::string_view kFace = "v 1 2 3\nf 1 1 1\n";
  // Indices of a later library shift by the materials already loaded: a.mtl brings two, so b.mtl's
  // "red" moves from 1 to 3, and the name now leads there. The lookup happens at the "usemtl"
  // statement, so a library loaded afterwards does not help. An unknown name leaves the mesh
  // without a material and is no error.
  const Case cases[] = {
      {"mtllib a.mtl\nusemtl green\n", 1},
      {"mtllib a.mtl\nmtllib b.mtl\nusemtl red\n", 3},  // the later library's red
      {"mtllib a.mtl\nusemtl  green \n", 1},
      {"usemtl green\nmtllib a.mtl\n", std::nullopt},  // not yet known
      {"usemtl green\n", std::nullopt},
      {"mtllib a.mtl\nusemtl nothing\n", std::nullopt},
      {"mtllib a.mtl\n  usemtl green\n", std::nullopt},  // the name is "usemtl green"
      // Names written in Latin-1 are bytes that are no UTF-8; they still pair up.
      {"mtllib mat\xe9riaux.mtl\nusemtl mat\xe9riau\n", 0},
      {"mtllib a.mtl\nusemtl mat\xe9riau\n", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FakeLibraries libraries;
    // The face text comes after the case text, so the material is already chosen when the face is
    // read.
    const auto result =
        load<F>(std::string(c.text) + std::string(kFace), kTriangleMeshOptions, libraries.loader());
    ASSERT_TRUE(result.has_value()) << result.error();
    ASSERT_EQ(result->models.size(), 1U);
    EXPECT_EQ(result->models[0].mesh.material_id, c.material);
  }
}

}  // namespace
}  // namespace obj
