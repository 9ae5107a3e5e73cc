// Importing GOCAD surfaces, solids, lines and point sets from files written by the tests.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_parsers/gocad/import.hpp"
#include "test_support.hpp"

namespace kel_parsers::gocad {
namespace {

using kel_geometry::Point;
using testing::TempFolder;

// Writes small GOCAD objects to a temporary file, imports them and checks the resulting geometry,
// properties and error messages. The object helper puts a type line, this header and END around a
// body; import and error_of run it through parse_file; part picks one typed part out of the
// result. The header names each such object "model", which the tests look for in results and in
// messages. Later tests cover byte ranges, records longer than one read and files that stop inside
// an object.
constexpr std::string_view kHeader = "HEADER {\nname:model\n}\n";

// The body has to end with a line feed or be empty, because END is appended directly and must
// start its own line. Tests also use the size of the returned text as a byte offset.
std::string object(std::string_view type, std::string_view body) {
  return "GOCAD " + std::string(type) + " 1\n" + std::string(kHeader) + std::string(body) + "END\n";
}

class GocadMeshImport : public TempFolder {
 protected:
  std::expected<kel_geometry::SubdividedGeometry, kel_geometry::ErrorReport> import(
      std::string_view text, std::optional<ReaderImportOptions> options = std::nullopt) {
    // The file is called object.ts for point sets, lines and solids too; the kind comes from the
    // type line. Each call overwrites the file, so get() has to deliver the result before the next
    // import.
    write("object.ts", text);
    return parse_file(folder_, "object.ts", std::move(options), InMemoryTarget{}).get();
  }
  // Gives "no error" on success, so a text that wrongly imports shows as a mismatch with the
  // expected message.
  std::string error_of(std::string_view text,
                       std::optional<ReaderImportOptions> options = std::nullopt) {
    auto result = import(text, std::move(options));
    return result ? "no error" : result.error().text();
  }
};

// Both a missing part and a part of another kind throw, from at() and std::get, which fails the
// test at once. The reference points into the geometry, so the caller must keep that alive.
template <typename Kind>
const Kind& part(const kel_geometry::SubdividedGeometry& geometry, std::size_t i) {
  return std::get<Kind>(geometry.parts.at(i).kind);
}

TEST_F(GocadMeshImport, DepthObjectsGetTheirZNegatedAndTrianglesTheirIndices) {
  // All three vertices have z = 5, which Depth turns into -5 while x and y stay. The vertex ids 1,
  // 2, 3 become the indices 0, 1, 2.
  const std::string body = "TFACE\nVRTX 1 0 0 5\nVRTX 2 1 0 5\nVRTX 3 0 1 5\nTRGL 1 2 3\n";
  const auto depth = import(object("TSurf", "ZPOSITIVE Depth\n" + body));
  ASSERT_TRUE(depth) << depth.error().text();
  EXPECT_EQ(depth->header.name, "model");
  ASSERT_EQ(depth->parts.size(), 1u);
  const auto& tin = part<kel_geometry::Tin>(*depth, 0);
  EXPECT_EQ(tin.points, (std::vector<Point>{{0, 0, -5}, {1, 0, -5}, {0, 1, -5}}));
  EXPECT_EQ(tin.triangles, (std::vector{kel_geometry::new_triangle(0, 1, 2)}));

  // Elevation, written or (as GOCAD reads a missing ZPOSITIVE) not, keeps z.
  for (const std::string zpositive : {"ZPOSITIVE Elevation\n", ""}) {
    const auto up = import(object("TSurf", zpositive + body));
    ASSERT_TRUE(up) << up.error().text();
    EXPECT_EQ(part<kel_geometry::Tin>(*up, 0).points[0], (Point{0, 0, 5})) << zpositive;
  }
}

TEST_F(GocadMeshImport, AtomsCopyAVertexAndLaterIdsReplaceEarlierOnes) {
  // Points are stored in file order: ids 1, 2 and 3 get the indices 0, 1 and 2, ATOM 4 appends a
  // copy of vertex 2 at index 3, and the second VRTX 3 goes to index 4. The id 3 now means index
  // 4, so "TRGL 1 3 4" becomes (0, 4, 3).
  const auto result = import(object("TSurf",
                                    "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\n"
                                    "ATOM 4 2\nVRTX 3 0 2 0\nTRGL 1 3 4\n"));
  ASSERT_TRUE(result) << result.error().text();
  const auto& tin = part<kel_geometry::Tin>(*result, 0);
  // The replaced vertex stays in the list at index 2; replacing an id redirects later references
  // and removes no point.
  ASSERT_EQ(tin.points.size(), 5u);
  EXPECT_EQ(tin.points[3], (Point{1, 0, -0.0}));
  EXPECT_EQ(tin.triangles, (std::vector{kel_geometry::new_triangle(0, 4, 3)}));
}

TEST_F(GocadMeshImport, EachPartMarkerStartsANewPartOfTheObjectsKind) {
  struct Case {
    std::string_view type;
    std::string body;
    std::size_t parts;
    std::size_t kind;  // GeometryPart variant index
  };
  const std::string triangle = "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n";
  const std::string segment = "VRTX 1 0 0 0\nVRTX 2 1 0 0\nSEG 1 2\n";
  const std::string tetra =
      "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nVRTX 4 0 0 1\nTETRA 1 2 3 4\n";
  // A marker in front of the first vertex must not leave an empty part before it, so three TFACE
  // lines give three parts. A point set without SUBVSET still gets one part.
  const Case cases[] = {
      {"TSurf", "TFACE\n" + triangle + "TFACE\n" + triangle + "TFACE\n" + triangle, 3, 1},
      {"VSet", "VRTX 1 0 0 0\nVRTX 2 1 0 0\n", 1, 0},
      {"VSet", "SUBVSET\nVRTX 1 0 0 0\nSUBVSET\nVRTX 2 1 0 0\n", 2, 0},
      {"PLine", "ILINE\n" + segment + "ILINE\n" + segment, 2, 2},
      {"LightTSolid", "TVOLUME\n" + tetra, 1, 3},
  };
  for (const Case& c : cases) {
    const auto result = import(object(c.type, c.body));
    ASSERT_TRUE(result) << c.type << ": " << result.error().text();
    ASSERT_EQ(result->parts.size(), c.parts) << c.type;
    for (const auto& p : result->parts) EXPECT_EQ(p.kind.index(), c.kind) << c.type;
  }
  // Both parts use the ids 1 to 3, so the second triangle must again be (0, 1, 2) and not (3, 4,
  // 5).
  const auto tins = import(object("TSurf", "TFACE\n" + triangle + "TFACE\n" + triangle));
  ASSERT_TRUE(tins);
  // Each part numbers its own points from 0.
  EXPECT_EQ(part<kel_geometry::Tin>(*tins, 1).triangles,
            (std::vector{kel_geometry::new_triangle(0, 1, 2)}));
}

TEST_F(GocadMeshImport, BrokenObjectsFailWithTheirMessage) {
  struct Case {
    std::string text;
    std::string message;
  };
  // A surface with vertices but no triangle counts as empty. A vertex must stand before the record
  // that uses it: TRGL 1 2 3 fails although VRTX 3 follows. The value 1e19 is above the largest
  // 64-bit integer, about 9.22e18, and is an error rather than a missing value. The word GOCAD is
  // case-sensitive.
  const Case cases[] = {
      {"GOCAD TSurf 1\nVRTX 1 0 0 0\nEND\n", "No Header found"},
      {object("TSurf", "VRTX 1 0 0 0\n"), "The collection is empty."},
      {object("VSet", ""), "The collection is empty."},
      {object("TSurf", "VRTX 1 0 0 0\nVRTX 2 1 0 0\nSEG 1 2\n"),
       "Invalid record found in TSurf file"},
      {object("TSolid", "VRTX 1 0 0 0\nTRGL 1 1 1\n"), "Invalid record found in TSolid file"},
      {object("VSet", "VRTX 1 0 0 0\nSEG 1 1\n"), "Invalid record found in VSet file"},
      {object("PLine", "VRTX 1 0 0 0\nTETRA 1 1 1 1\n"), "Invalid record found in PLine file"},
      {object("TSurf", "VRTX 1 0 0 0\nVRTX 2 1 0 0\nTRGL 1 2 3\nVRTX 3 0 1 0\n"),
       "Vertexindex 3 not found"},
      {object("TSurf", "VRTX 1 0 0 0\nATOM 2 7\n"), "Vertexindex 7 not found"},
      // A triangle addresses the points of its own part only.
      {object("TSurf",
              "TFACE\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\nTFACE\n"
              "VRTX 4 0 0 0\nTRGL 1 2 4\n"),
       "Vertexindex 1 not found"},
      {object("VSet", "PROPERTIES a b\nESIZES 1 1\nNO_DATA_VALUES -99 -99\nPVRTX 1 0 0 0 1\n"),
       "found VRTX with less properties than PROPERTIES suggests"},
      {object("VSet",
              "PROPERTIES a\nESIZES 1\nPROP_STORAGE_TYPES Long\nNO_DATA_VALUES -99\n"
              "PVRTX 1 0 0 0 1e19\n"),
       "invalid syntax: 'Could not parse float value as integer.' "},
      {object("VSet", "PROPERTIES a b\nESIZES 1\nNO_DATA_VALUES -99 -99\nVRTX 1 0 0 0\n"),
       "PROPERTIES, ESIZES and NO_DATA_VALUES must have same data-count!"},
      {"Gocad TSurf 1\n" + std::string(kHeader) + "END\n",
       "invalid syntax: 'Parser with message Tag' "},
      {"", "The ifle is incomplete"},
      // A type line waits for its line end, also at the end of the file.
      {"GOCAD TSurf 1", "The ifle is incomplete"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
}

TEST_F(GocadMeshImport, VertexLinesFillOnePropertyPerComponent) {
  // ESIZES 1 3 makes the columns a, b, b_1 and b_2. The first vertex line fills them with 1.5,
  // 3.9, -3.9 and -1. The second has five values for four columns, and the surplus 4 is ignored.
  // In the REC line the values begin after "5 0".
  const auto result = import(
      object("VSet",
             "PROPERTIES a b\nESIZES 1 3\nPROP_STORAGE_TYPES Float Short\nNO_DATA_VALUES -99 -1\n"
             "PVRTX 1 0 0 0 1.5 3.9 -3.9 -1\n"
             "PVRTX 2 0 0 0 -99.000000000001 x 2 3 4\n"
             "REC 5 0 2.5 1 1 1\n"));
  ASSERT_TRUE(result) << result.error().text();
  const auto& properties = result->header.properties;
  ASSERT_EQ(properties.size(), 4u);
  EXPECT_EQ(properties[0].name, "a");
  EXPECT_EQ(properties[3].name, "b_2");
  const auto& pointset = part<kel_geometry::PointSet>(*result, 0);
  // REC adds no point, but its values still form a third entry in each column.
  EXPECT_EQ(pointset.points.size(), 2u);
  const auto& a = std::get<kel_geometry::NumericColumn<double>>(pointset.header.properties[0].data);
  // -99.000000000001 is close enough to the no-data value -99 to count as missing. A missing entry
  // holds 0 in values, so readers must look at missing before they use the number.
  EXPECT_EQ(a.values, (std::vector<double>{1.5, 0.0, 2.5}));
  EXPECT_EQ(a.missing, (std::vector<bool>{false, true, false}));
  const auto& b =
      std::get<kel_geometry::NumericColumn<std::int64_t>>(pointset.header.properties[1].data);
  // A value that is no number is missing; the column stays in step with the points.
  EXPECT_EQ(b.values, (std::vector<std::int64_t>{3, 0, 1}));
  EXPECT_EQ(b.missing, (std::vector<bool>{false, true, false}));
  // The -1 that closes the first vertex line equals the no-data value of b, which holds for each
  // of its components, so b_2 is missing there.
  const auto& b2 =
      std::get<kel_geometry::NumericColumn<std::int64_t>>(pointset.header.properties[3].data);
  EXPECT_EQ(b2.missing, (std::vector<bool>{true, false, false}));
}

TEST_F(GocadMeshImport, DeclaredPropertiesChangeTheTypeWithinWhatTheFileAllows) {
  const std::string text =
      object("VSet",
             "PROPERTIES depth\nESIZES 1\nPROP_STORAGE_TYPES Short\nNO_DATA_VALUES -99\n"
             "PVRTX 1 0 0 0 7\n");
  auto options = default_reader_options();
  // The same name is declared twice with different types. The column comes out as double, so the
  // first declaration wins.
  options.declared_properties = {{"depth", PropertyType::Float64}, {"depth", PropertyType::Int64}};
  const auto widened = import(text, options);
  ASSERT_TRUE(widened) << widened.error().text();
  const auto& column = std::get<kel_geometry::NumericColumn<double>>(
      part<kel_geometry::PointSet>(*widened, 0).header.properties[0].data);
  EXPECT_EQ(column.values, (std::vector<double>{7.0}));

  // Short is read as Int64, which may be widened to Float64 but not turned into String.
  options.declared_properties = {{"depth", PropertyType::String}};
  EXPECT_EQ(error_of(text, options),
            "Incompatible properties: Trying to parse a native Int64 property as String. This is "
            "not permitted.");

  // ESIZES 2 splits vel into vel and vel_1. The second component no longer matches the declared
  // name, so declaring a type for this property fails the import.
  options.declared_properties = {{"vel", PropertyType::Float64}};
  EXPECT_EQ(error_of(object("VSet",
                            "PROPERTIES vel\nESIZES 2\nNO_DATA_VALUES -99\n"
                            "PVRTX 1 0 0 0 1 2\n"),
                     options),
            "Incompatible properties: Property names in crossparser do not match (vel_1 vs vel)");
}

TEST_F(GocadMeshImport, ByteRangeSelectsOneObjectOfAFile) {
  const std::string first = object("VSet", "VRTX 1 0 0 0\n");
  const std::string second =
      "GOCAD VSet 1\nHEADER {\nname:second\n}\nVRTX 1 0 0 0\nVRTX 2 0 0 0\nEND\n";
  auto options = default_reader_options();
  // The wanted object stands between two copies of another one, so a wrong start or end would show
  // in the name or the point count. The end offset passed here is that of the last byte, one less
  // than the object_end a header inspection reports for the same object.
  options.start_offset = first.size();
  options.end_offset = first.size() + second.size() - 1;
  const auto selected = import(first + second + first, options);
  ASSERT_TRUE(selected) << selected.error().text();
  EXPECT_EQ(selected->header.name, "second");
  EXPECT_EQ(part<kel_geometry::PointSet>(*selected, 0).points.size(), 2u);

  // Without a start offset the import begins at the start of the file, and the end offset keeps
  // the second object out.
  options.start_offset.reset();
  options.end_offset = first.size() - 1;
  const auto leading = import(first + second, options);
  ASSERT_TRUE(leading) << leading.error().text();
  EXPECT_EQ(part<kel_geometry::PointSet>(*leading, 0).points.size(), 1u);
}

TEST_F(GocadMeshImport, ObjectsLongerThanOneWindowAreReadWhole) {
  std::string body = "TFACE\n";
  // The count is a multiple of 3, so the triangles use each vertex once: 60,000 / 3 = 20,000
  // triangles.
  constexpr int kVertices = 60'000;  // about 1.5 MiB of text
  for (int i = 1; i <= kVertices; ++i) {
    // The fractions .125, .5 and .25 are exact in binary, so the last point can be compared for
    // equality.
    body += "VRTX " + std::to_string(i) + " " + std::to_string(i) + ".125 7.5 -3.25\n";
  }
  // The triangles come after all the vertices, so the first ones refer to ids read more than a
  // mebibyte earlier. The id table has to outlive the window it was filled from.
  for (int i = 1; i + 2 <= kVertices; i += 3) {
    body += "TRGL " + std::to_string(i) + " " + std::to_string(i + 1) + " " +
            std::to_string(i + 2) + "\n";
  }
  const auto result = import(object("TSurf", body));
  ASSERT_TRUE(result) << result.error().text();
  const auto& tin = part<kel_geometry::Tin>(*result, 0);
  EXPECT_EQ(tin.points.size(), static_cast<std::size_t>(kVertices));
  EXPECT_EQ(tin.triangles.size(), static_cast<std::size_t>(kVertices / 3));
  EXPECT_EQ(tin.points.back(), (Point{kVertices + 0.125, 7.5, -3.25}));
}

// One record that many reads cut, in the header and after the geometry: the records around it
// arrive as if it were short.
TEST_F(GocadMeshImport, RecordsLongerThanManyReadsAreReadWhole) {
  // One line of about 5 million characters that stands between the header and the first part
  // marker.
  std::string comment = "# " + std::string(5'000'000, 'x') + "\n";
  // A single FACE_SET record that goes on over some 312,500 lines of 16 bytes each and ends where
  // the next keyword begins.
  std::string faces = "FACE_SET f 1\n";
  while (faces.size() < 5'000'000) faces += "1 2 3 4 5 6 7 8\n";
  // The vertices stand before the long record and the tetrahedron after it, so the ids must still
  // resolve once it has been read. The face set itself adds no points or cells.
  const auto result = import(object(
      "TSolid", comment + "TVOLUME\nVRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nVRTX 4 0 0 1\n" +
                    faces + "TETRA 1 2 3 4\n"));
  ASSERT_TRUE(result) << result.error().text();
  const auto& mesh = part<kel_geometry::Tetrahedral>(*result, 0);
  EXPECT_EQ(mesh.points.size(), 4u);
  EXPECT_EQ(mesh.tetrahedra.size(), 1u);
}

TEST_F(GocadMeshImport, NavigationLineIsTheWholeFileInMemory) {
  write("line.pl", object("PLine", "ILINE\nVRTX 1 0 0 0\nVRTX 2 5 0 0\nSEG 1 2\n"));
  // Takes just the folder and the file name, without options or target, and gives its result
  // directly, with no get().
  const auto line = parse_navigation_line(folder_, "line.pl");
  ASSERT_TRUE(line) << line.error().text();
  EXPECT_EQ(part<kel_geometry::MultiLine>(*line, 0).segments,
            (std::vector{kel_geometry::new_segment(0, 1)}));
}

TEST_F(GocadMeshImport, AnEndLineWithoutLineEndClosesTheObject) {
  // END is accepted at the very end of the file without a line feed. A type line is not: "GOCAD
  // TSurf 1" alone is reported as incomplete.
  const auto result =
      import("GOCAD VSet 1\n" + std::string(kHeader) + "VRTX 1 0 0 0\nVRTX 2 1 1 1\nEND");
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_EQ(part<kel_geometry::PointSet>(*result, 0).points.size(), 2u);
}

TEST_F(GocadMeshImport, AFileThatEndsInsideAnObjectIsCutOff) {
  const std::string triangle = "VRTX 1 0 0 0\nVRTX 2 1 0 0\nVRTX 3 0 1 0\nTRGL 1 2 3\n";
  // Line 9 is the cut record; the object's name is that of its HEADER block.
  const std::string cut = "GOCAD TSurf 1\n" + std::string(kHeader) + triangle + "TRGL 1 2";
  EXPECT_EQ(error_of(cut), "GOCAD TSurf \"model\" has no END line: the input ends in line 9.");
  EXPECT_EQ(error_of("GOCAD TSurf 1\n" + std::string(kHeader) + triangle),
            "GOCAD TSurf \"model\" has no END line: the input ends in line 8.");
  // A grid, and the second object of a file read whole, are held to the same.
  EXPECT_EQ(error_of("GOCAD GSurf 1\nHEADER {\nname:g\n}\nORIGIN 0 0 0\n"),
            "GOCAD GSurf2D \"g\" has no END line: the input ends in line 5.");
  const std::string second = "GOCAD TSurf 1\nHEADER {\nname:second\n}\n" + triangle;
  EXPECT_EQ(error_of(object("TSurf", triangle) + second),
            "GOCAD TSurf \"second\" has no END line: the input ends in line 17.");
  // With a byte range the lines count from the object's type line.
  const std::string first = object("VSet", "VRTX 1 0 0 0\n");
  auto options = default_reader_options();
  options.start_offset = first.size();
  EXPECT_EQ(error_of(first + second, options),
            "GOCAD TSurf \"second\" has no END line: the input ends in line 8 of the object.");
  // Text after the last END that opens no object is no object.
  EXPECT_EQ(error_of(object("TSurf", triangle) + "# trailing words\n\n"), "no error");
}

}  // namespace
}  // namespace kel_parsers::gocad
