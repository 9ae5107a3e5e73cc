// Property declarations of meshes and the vertex table.
#include "kel_parsers/gocad/mesh_properties.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "record_lines.hpp"

namespace kel_parsers::gocad {
namespace {

using testing::RecordLines;

// Turns small GOCAD texts into MeshPropertyDecls and checks the lists, flags, messages and column
// descriptors that result, plus the vertex lookup by id. Two helpers feed the cases: one applies
// each record in turn and then runs the count check, the other hands all records to the import's
// own reader. The two can give different flags for the same text, so the choice of helper is part
// of what a case pins down. Both return the first error they meet instead of partial declarations.
std::expected<MeshPropertyDecls, kel_geometry::ErrorReport> inspect_mesh(std::string text) {
  const RecordLines lines(std::move(text));
  MeshPropertyDecls decls;
  for (const auto& record : lines.records()) {
    if (auto applied = apply_mesh_property_record(record, decls); !applied) {
      return std::unexpected(applied.error());
    }
  }
  if (auto checked = check_mesh_property_declarations(decls); !checked) {
    return std::unexpected(checked.error());
  }
  return decls;
}

std::expected<MeshPropertyDecls, kel_geometry::ErrorReport> import(std::string text) {
  const RecordLines lines(std::move(text));
  return read_mesh_property_declarations(lines.records());
}

TEST(GocadMeshProperties, ReadsTheFourEntries) {
  const auto decls =
      inspect_mesh("PROPERTIES density porosity\nESIZES 1 1\nNO_DATA_VALUES -99999 -1\n");
  ASSERT_TRUE(decls.has_value());
  EXPECT_EQ(decls->names, (std::vector<std::string>{"density", "porosity"}));
  EXPECT_EQ(decls->esizes, (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(decls->no_data_values, (std::vector<double>{-99999, -1}));
  EXPECT_EQ(decls->float_flags, (std::vector<bool>{true, true}));
  const auto typed = inspect_mesh(
      "PROPERTIES a b\nESIZES 1 1\nNO_DATA_VALUES 0 0\n"
      "PROP_STORAGE_TYPES Short Float\n");
  EXPECT_EQ(typed->float_flags, (std::vector<bool>{false, true}));
  // The match on Short is case-sensitive: lower-case short leaves the flag true, just as if the
  // column were Float.
  const auto lower = inspect_mesh(
      "PROPERTIES a b\nESIZES 1 1\nNO_DATA_VALUES 0 0\n"
      "PROP_STORAGE_TYPES short Float\n");
  EXPECT_EQ(lower->float_flags, (std::vector<bool>{true, true}));
}

TEST(GocadMeshProperties, TheImportStopsOnceTheThreeListsAreFilled) {
  // The third list is filled by NO_DATA_VALUES, so the import reads neither the Short nor the
  // second PROPERTIES after it: the flag stays true and one name remains.
  const std::string text =
      "PROPERTIES a\nESIZES 1\nNO_DATA_VALUES 0\nPROP_STORAGE_TYPES Short\nPROPERTIES b\n";
  EXPECT_EQ(import(text)->float_flags, (std::vector<bool>{true}));
  EXPECT_EQ(import(text)->names.size(), 1u);
  const auto inspected =
      inspect_mesh("PROPERTIES a\nESIZES 1\nNO_DATA_VALUES 0\nPROP_STORAGE_TYPES Short\n");
  EXPECT_EQ(inspected->float_flags, (std::vector<bool>{false}));
  // Placed ahead of the three lists, the storage types are still read by the import, so Long
  // clears the flag.
  const auto before = import("PROP_STORAGE_TYPES Long\nPROPERTIES a\nESIZES 1\nNO_DATA_VALUES 0\n");
  EXPECT_EQ(before->float_flags, (std::vector<bool>{false}));
  // A repeated PROPERTIES line appends while the other lists are still empty: a and b give two
  // names.
  EXPECT_EQ(import("PROPERTIES a\nPROPERTIES b\nESIZES 1 1\nNO_DATA_VALUES 0 0\n")->names.size(),
            2u);
}

struct MeshErrorCase {
  std::string text;
  std::string message;
};

TEST(GocadMeshProperties, RejectsDisagreeingOrUnreadableDeclarations) {
  const std::string count = "PROPERTIES, ESIZES and NO_DATA_VALUES must have same data-count!";
  // Three storage types for two names fail with the same count message as a short ESIZES. The
  // sizes are bytes, so 256 is already out of range, and -1 has no unsigned reading.
  const std::vector<MeshErrorCase> cases = {
      {"PROPERTIES a b\nESIZES 1\nNO_DATA_VALUES 0 0\n", count},
      {"PROPERTIES a b\nESIZES 1 1\nNO_DATA_VALUES 0 0\nPROP_STORAGE_TYPES Short Float Long\n",
       count},
      {"NO_DATA_VALUES abc\n", "Failed to parse nodata value"},
      {"PROPERTIES \"a\xFF\"\n", "non-utf8 property-name found"},
      {"ESIZES \"1\xFF\"\n", "non-utf8 property-esizes found"},
      {"ESIZES 256\n", "value after ESIZE is no unsigned integer"},
      {"ESIZES -1\n", "value after ESIZE is no unsigned integer"},
  };
  for (const auto& c : cases) {
    const auto decls = inspect_mesh(c.text);
    ASSERT_FALSE(decls.has_value()) << c.text;
    EXPECT_EQ(decls.error().text(), c.message) << c.text;
  }
}

TEST(GocadMeshProperties, NoDataValuesReadTheLeadingFloat) {
  // Text after a leading number is ignored, so 12abc reads as 12, while nan and inf are accepted
  // as values.
  const auto decls = inspect_mesh("PROPERTIES a b c\nESIZES 3 1 1\nNO_DATA_VALUES nan 12abc inf\n");
  ASSERT_TRUE(decls.has_value());
  EXPECT_TRUE(std::isnan(decls->no_data_values[0]));
  EXPECT_EQ(decls->no_data_values[1], 12.0);
  EXPECT_EQ(decls->esizes[0], 3);
  // An unrelated record changes nothing, and three empty lists agree in count, so the check
  // passes.
  EXPECT_TRUE(inspect_mesh("NAME x\n")->names.empty());
}

TEST(GocadMeshProperties, DescriptorsFollowTheStorageTypes) {
  // A size of 3 spreads code over three descriptors, the first without a suffix. NO_DATA_VALUES
  // still has one value per name, not one per column.
  const auto decls = inspect_mesh(
      "PROPERTIES density code\nESIZES 1 3\nNO_DATA_VALUES -99999 -1\n"
      "PROP_STORAGE_TYPES Float Short\n");
  EXPECT_EQ(mesh_property_descriptors(*decls),
            (std::vector<HeaderProperty>{{"density", PropertyType::Float64, false},
                                         {"code", PropertyType::Int64, false},
                                         {"code_1", PropertyType::Int64, false},
                                         {"code_2", PropertyType::Int64, false}}));
}

TEST(GocadVertexTable, LooksUpReadVerticesOnly) {
  VertexMap vertices;
  // Ids start at 1 and indices at 0, so id 3 must give index 2 and id 7 is the first one absent.
  for (std::uint64_t id = 1; id <= 6; ++id) vertices[id] = VertexEntry{id - 1, {1.0 * id, 0, 0}};
  EXPECT_EQ(lookup_vertex(vertices, 3)->index, 2u);
  const auto missing = lookup_vertex(vertices, 7);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "Vertexindex 7 not found");
  EXPECT_EQ(VertexIdHash{}(0), 0xa8c7f832281a39c5ULL);  // FNV-1a of eight zero bytes
}

}  // namespace
}  // namespace kel_parsers::gocad
