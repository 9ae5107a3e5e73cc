// The MTL reader: keywords, defaults, the nameless material before "newmtl", exact errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "obj/material.hpp"
#include "test_support.hpp"

namespace obj {
namespace {

// Checks the MTL reader from text to finished MaterialLibrary. Most tests pass a short text
// through this helper, which wraps it in a MemorySource and returns either the library or the
// error, and only_material narrows that to the one material a test is about. The tests go from
// defaults and keywords through repeated and misplaced statements to malformed input. The last two
// tests use real paths and descriptors instead, to check how files are opened and refused.
std::expected<MaterialLibrary, ObjLoadError> read(std::string_view text) {
  MemorySource source(text);
  return load_mtl(source);
}

// Returns a default material after a failure, because ADD_FAILURE records it without leaving the
// function. The caller's own expectations then still run, so one bad text can report several
// failures.
ObjMaterial only_material(std::string_view text) {
  const auto library = read(text);
  // The error check comes first, as the list of materials may be looked at only when the load gave
  // a library.
  if (!library || library->materials.size() != 1) {
    ADD_FAILURE() << "expected one material from:\n" << text;
    return {};
  }
  return library->materials.front();
}

TEST(MtlReader, AnEmptyLibraryHasNoMaterials) {
  EXPECT_EQ(read(""), MaterialLibrary{});
  EXPECT_EQ(read("# only a comment\n\n"), MaterialLibrary{});
}

TEST(MtlReader, ANamedMaterialStartsFromTheDefaults) {
  const auto material = only_material("newmtl plain\n");
  // Comparing with a default-constructed material proves that no other field was touched, but not
  // what the defaults are; the three checks at the end pin those values.
  ObjMaterial expected;
  expected.name = "plain";
  EXPECT_EQ(material, expected);
  EXPECT_EQ(material.dissolve, 1.0F);
  EXPECT_EQ(material.optical_density, 1.0F);
  EXPECT_EQ(material.illumination_model, std::nullopt);
}

// One text sets every field to a different value, so a keyword wired to the wrong field shows up
// as a mismatch.
TEST(MtlReader, EveryKeywordSetsItsField) {
  const auto m = only_material(
      "newmtl rock layer\n"
      "Ka 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\n"
      "Ns 10\nNi 1.5\nd 0.5\nillum 2\n"
      "map_Ka a.png\nmap_Kd -o 1 1 1 my diffuse.png\nmap_Ks s.png\nmap_Bump b.png\n"
      "map_NS n.png\nmap_d d.png\nTf 1 1 1\nTr\n");
  // A name runs to the end of its line, inner spaces included.
  EXPECT_EQ(m.name, "rock layer");
  EXPECT_EQ(m.ambient, (std::array{0.1F, 0.2F, 0.3F}));
  EXPECT_EQ(m.diffuse, (std::array{0.4F, 0.5F, 0.6F}));
  EXPECT_EQ(m.specular, (std::array{0.7F, 0.8F, 0.9F}));
  EXPECT_EQ(m.shininess, 10.0F);
  EXPECT_EQ(m.optical_density, 1.5F);
  EXPECT_EQ(m.dissolve, 0.5F);
  EXPECT_EQ(m.illumination_model, 2);
  EXPECT_EQ(m.ambient_texture, "a.png");
  // Texture options are not parsed: everything after the keyword is kept as one text, with "-o 1 1
  // 1" in front of a file name that itself holds a space.
  EXPECT_EQ(m.diffuse_texture, "-o 1 1 1 my diffuse.png");
  EXPECT_EQ(m.specular_texture, "s.png");
  EXPECT_EQ(m.normal_texture, "b.png");
  EXPECT_EQ(m.shininess_texture, "n.png");
  EXPECT_EQ(m.dissolve_texture, "d.png");
  // Keywords without a field of their own land in extra_params with the rest of the line as their
  // value. "Tr" has nothing after it and is stored with an empty text rather than refused.
  EXPECT_EQ(m.extra_params, (std::map<std::string, std::string>{{"Tf", "1 1 1"}, {"Tr", ""}}));
}

// Each spelling is tried in a library of its own, so that one which is ignored cannot hide behind
// another that works.
TEST(MtlReader, TextureKeywordsShareTheirFieldsAndTheLastOneWins) {
  for (const std::string_view keyword : {"bump", "map_Bump", "map_bump"}) {
    EXPECT_EQ(only_material("newmtl m\n" + std::string(keyword) + " x.png\n").normal_texture,
              "x.png");
  }
  for (const std::string_view keyword : {"map_Ns", "map_ns", "map_NS"}) {
    EXPECT_EQ(only_material("newmtl m\n" + std::string(keyword) + " x.png\n").shininess_texture,
              "x.png");
  }
  EXPECT_EQ(only_material("newmtl m\nmap_Kd a.png\nmap_Kd b.png\n").diffuse_texture, "b.png");
}

// Components are written in place from the left. After "Kd 0.1 0.2 0.3", a later "Kd 0.9" changes
// the first alone and leaves 0.9 0.2 0.3; a fourth number is dropped, and a bare "Kd" changes
// nothing and is no error.
TEST(MtlReader, ColourStatementsSetAsManyComponentsAsTheyGive) {
  EXPECT_EQ(only_material("newmtl m\nKd 0.5\n").diffuse, (std::array{0.5F, 0.0F, 0.0F}));
  EXPECT_EQ(only_material("newmtl m\nKd 0.1 0.2 0.3 0.4\n").diffuse,
            (std::array{0.1F, 0.2F, 0.3F}));
  EXPECT_EQ(only_material("newmtl m\nKd 0.1 0.2 0.3\nKd 0.9\n").diffuse,
            (std::array{0.9F, 0.2F, 0.3F}));
  EXPECT_EQ(only_material("newmtl m\nKd\n").diffuse, (std::array{0.0F, 0.0F, 0.0F}));
}

TEST(MtlReader, StatementsBeforeTheFirstNewmtlAreDropped) {
  // The material keeps the default dissolve of 1, so the 0.5 given before "newmtl" does not leak
  // into it.
  EXPECT_EQ(only_material("d 0.5\nKd 1 1 1\nnewmtl m\n").dissolve, 1.0F);
  EXPECT_EQ(read("d 0.5\nKd 1 1 1\n"), MaterialLibrary{});
}

TEST(MtlReader, LinesAreTrimmedBeforeTheKeyword) {
  // The bytes e3 80 80 are the UTF-8 form of U+3000, a space outside ASCII that must be trimmed
  // too. The literal is split after them because "d" is a hex digit and would otherwise be read as
  // part of the last escape.
  const auto m = only_material(
      "  newmtl  m \n\t Kd 1 0 0\r\n\xe3\x80\x80"
      "d 0.25\n");
  EXPECT_EQ(m.name, "m");
  EXPECT_EQ(m.diffuse, (std::array{1.0F, 0.0F, 0.0F}));
  EXPECT_EQ(m.dissolve, 0.25F);
}

TEST(MtlReader, TwoMaterialsOfOneNameBothStayAndTheMapNamesTheLater) {
  const auto library = read("newmtl a\nnewmtl b\nnewmtl a\nKd 1 1 1\n");
  ASSERT_TRUE(library.has_value());
  ASSERT_EQ(library->materials.size(), 3U);
  // The first "a" stays at index 0 of the list, but the map points to index 2. Looking a material
  // up by name therefore gives the later one, which also received the "Kd" line.
  EXPECT_EQ(library->positions, (std::unordered_map<std::string, std::size_t>{{"a", 2}, {"b", 1}}));
  EXPECT_EQ(library->materials[2].diffuse, (std::array{1.0F, 1.0F, 1.0F}));
}

TEST(MtlReader, MaterialNamesAreBytesInWhateverCodePageTheyWereWritten) {
  // A lone e9 byte followed by "r" is not valid UTF-8. Names accept it and keep it unchanged,
  // while the same byte in a texture name is a ReadError, as the table of malformed statements
  // shows.
  const auto library = read("newmtl mat\xe9riau\nKd 0.5 0.25 1\n");
  ASSERT_TRUE(library.has_value()) << library.error();
  EXPECT_EQ(library->positions, (std::unordered_map<std::string, std::size_t>{{"mat\xe9riau", 0}}));
  EXPECT_EQ(library->materials.at(0).diffuse, (std::array{0.5F, 0.25F, 1.0F}));
}

TEST(MtlReader, IllumTakesAByteWithAnOptionalPlus) {
  EXPECT_EQ(only_material("newmtl m\nillum +7\n").illumination_model, 7);
  EXPECT_EQ(only_material("newmtl m\nillum 255\n").illumination_model, 255);
}

TEST(MtlReader, MalformedStatementsGiveTheirExactError) {
  struct Case {
    std::string_view text;
    ObjLoadError error;
  };
  // Numbers must fill their token, so "1,0" and "2.0" for "illum" are refused, and 300 does not
  // fit a byte. "Ns" without a value is an error although a bare "Kd" is not. Invalid UTF-8 is a
  // ReadError even inside a comment.
  const Case cases[] = {
      {"newmtl\n", ObjLoadError::InvalidObjectName},
      {"newmtl    \n", ObjLoadError::InvalidObjectName},
      {"newmtl m\nKd 1 x 0\n", ObjLoadError::MaterialParseError},
      {"newmtl m\nKa red\n", ObjLoadError::MaterialParseError},
      {"newmtl m\nNs\n", ObjLoadError::MaterialParseError},
      {"newmtl m\nNi high\n", ObjLoadError::MaterialParseError},
      {"newmtl m\nd 1,0\n", ObjLoadError::MaterialParseError},
      {"newmtl m\nillum 300\n", ObjLoadError::MaterialParseError},
      {"newmtl m\nillum -1\n", ObjLoadError::MaterialParseError},
      {"newmtl m\nillum\n", ObjLoadError::MaterialParseError},
      {"newmtl m\nillum 2.0\n", ObjLoadError::MaterialParseError},
      {"newmtl m\nmap_Kd\n", ObjLoadError::MaterialParseError},
      {"newmtl m\nbump   \n", ObjLoadError::MaterialParseError},
      {"newmtl m\n# \xc3\x28\n", ObjLoadError::ReadError},
      {"newmtl m\nmap_Kd t\xe9.png\n", ObjLoadError::ReadError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Equality with std::unexpected holds only when the load failed with exactly this error; a
    // library that loaded never compares equal.
    EXPECT_EQ(read(c.text), std::unexpected(c.error));
  }
}

TEST(MtlFile, AMissingFileFailsToOpen) {
  EXPECT_EQ(load_mtl_file("/nonexistent/folder/x.mtl"),
            std::unexpected(ObjLoadError::OpenFileFailed));
}

// A file opened by the caller is read as the same file opened by path, and refused alike when it
// is no small regular file.
TEST(MtlFile, AnOpenedFileIsReadAsItsPathIs) {
  const testing::TempFolder folder;
  const auto red = folder.write("red.mtl", "newmtl red\nKd 1 0 0\n");
  std::filesystem::create_directory(folder.path() / "folder.mtl");
  // A FIFO has no writer here, so any plain blocking open of it for reading would hang the test.
  ASSERT_EQ(::mkfifo((folder.path() / "pipe.mtl").c_str(), 0600), 0);
  for (const char* name : {"red.mtl", "folder.mtl", "pipe.mtl"}) {
    const auto path = folder.path() / name;
    // O_NONBLOCK lets the open of the FIFO return at once. Folders and FIFOs both open for reading
    // and both pass adopt, as the next check demands, so their refusal has to come from
    // load_mtl_file.
    auto file = FileSource::adopt(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(file.has_value()) << name;
    EXPECT_EQ(load_mtl_file(std::move(*file)), load_mtl_file(path)) << name;
  }
  // The comparison in the loop would also hold if both ways failed on red.mtl, so this checks that
  // it really loads.
  EXPECT_EQ(load_mtl_file(red)->materials.size(), 1U);
  // -1 is what open returns on failure, so a caller may pass its result on unchecked and still get
  // an error.
  EXPECT_FALSE(FileSource::adopt(-1).has_value());
}

}  // namespace
}  // namespace obj
