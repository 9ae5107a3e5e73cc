// Object keywords: name, z axis, regions, flag files, alignment.
#include "kel_parsers/gocad/geom_info.hpp"

#include <gtest/gtest.h>

#include "kel_helper/tracing.hpp"
#include "record_lines.hpp"

namespace kel_parsers::gocad {
namespace {

using Lines = testing::RecordLines;

// Applies the records in order to one info and stops at the first error. What earlier lines set
// stays in the info, so later lines can replace it or conflict with it, and the order within the
// text matters.
std::expected<GocadGeomInfo, kel_geometry::ErrorReport> apply(
    std::string text, GocadFileType type = GocadFileType::TSurf,
    ZAxisChoice choice = ZAxisChoice::Unspecified) {
  const Lines lines(std::move(text));
  auto info = GocadGeomInfo::create(type);
  for (const auto& record : lines.records()) {
    if (auto applied = apply_header_record(record, choice, info); !applied) {
      return std::unexpected(applied.error());
    }
  }
  return info;
}

// Gives "ok" when all records apply, so that success and error texts can be compared alike.
std::string error_of(std::string text, GocadFileType type = GocadFileType::TSurf,
                     ZAxisChoice choice = ZAxisChoice::Unspecified) {
  const auto info = apply(std::move(text), type, choice);
  return info ? "ok" : info.error().text();
}

TEST(GocadGeomInfo, StartsEmpty) {
  const auto info = GocadGeomInfo::create(GocadFileType::SGrid);
  EXPECT_EQ(info.file_type, GocadFileType::SGrid);
  EXPECT_TRUE(info.name.empty());
  EXPECT_EQ(info.origin, (kel_geometry::Point{0, 0, 0}));
  // GOCAD's own reading of an object without ZPOSITIVE.
  EXPECT_TRUE(info.z_positive_elevation);
  EXPECT_FALSE(info.is_temporal());
  EXPECT_FALSE(info.prop_alignment.has_value());
}

TEST(GocadZPositive, FirstByteEOrEMeansElevation) {
  // Only the first byte is looked at, so "Ex" counts as elevation too.
  for (const std::string value : {"Elevation", "elevation", "Ex"}) {
    EXPECT_TRUE(apply("ZPOSITIVE " + value + "\n")->z_positive_elevation) << value;
  }
  kel_helper::tracing::ScopedCapture capture;
  // The later line replaces the earlier one, so Depth wins here.
  EXPECT_FALSE(apply("ZPOSITIVE Elevation\nZPOSITIVE Depth\n")->z_positive_elevation);
  EXPECT_FALSE(apply("ZPOSITIVE depth\n")->z_positive_elevation);
  bool warned = false;
  for (const auto& event : capture.events()) {
    warned |= event.message == "ZPOSITIVE Depth mode not supported yet, inverting Z-Axis instead.";
  }
  EXPECT_TRUE(warned);
  // With no line, no value or an empty quoted one, the initial elevation stays.
  EXPECT_TRUE(apply("")->z_positive_elevation);
  EXPECT_TRUE(apply("ZPOSITIVE\n")->z_positive_elevation);
  EXPECT_TRUE(apply("ZPOSITIVE \"\"\n")->z_positive_elevation);
}

TEST(GocadAxisUnit, SetsTheTemporalFlagAndChecksTheFeatureClass) {
  // Only the third unit counts, and only when it is exactly "ms": "MS" and "msec" leave the axis
  // as it was.
  EXPECT_TRUE(apply("AXIS_UNIT m m ms\n")->z_temporal);
  EXPECT_FALSE(apply("AXIS_UNIT m m MS\n")->z_temporal);
  EXPECT_FALSE(apply("AXIS_UNIT m m msec\n")->z_temporal);
  // The caller's choice is checked against the unit in both directions: ms is refused for a class
  // that is not temporal, and m for one that is.
  EXPECT_EQ(error_of("AXIS_UNIT m m ms\n", GocadFileType::TSurf, ZAxisChoice::NotTemporal),
            "Feature z-axis unit (ms) is incompatible with feature class.");
  EXPECT_EQ(error_of("AXIS_UNIT m m ms\n", GocadFileType::TSurf, ZAxisChoice::Temporal), "ok");
  EXPECT_EQ(error_of("AXIS_UNIT m m m\n", GocadFileType::TSurf, ZAxisChoice::Temporal),
            "Feature z-axis unit (m) is incompatible with feature class.");
  EXPECT_EQ(error_of("AXIS_UNIT m m\n"), "The geometry contains fewer than 3 axis units.");
  // The byte FF follows the m, so the error points at index 1.
  EXPECT_EQ(error_of("AXIS_UNIT m m \"m\xFF\"\n"),
            "invalid utf-8 sequence of 1 bytes from index 1");
}

TEST(GocadAxisUnit, ElevationAndTimeFailOnWhicheverLineComesSecond) {
  // Each keyword is checked against what the info already holds, so the same conflict gives a
  // different message depending on which line comes last. The caller's choice of a temporal axis
  // is enough for a conflict without any AXIS_UNIT line.
  EXPECT_EQ(error_of("ZPOSITIVE Elevation\nAXIS_UNIT m m ms\n"),
            "Feature ZPOSITIVE is \"Elevation\". This is incompatible with feature classes with "
            "temporal z-axis");
  EXPECT_EQ(error_of("AXIS_UNIT m m ms\nZPOSITIVE Elevation\n"),
            "Feature z-axis unit is \"ms\" therefore ZPOSITIVE should be \"Depth\", but is not.");
  EXPECT_EQ(error_of("ZPOSITIVE Elevation\n", GocadFileType::TSurf, ZAxisChoice::Temporal),
            "Temporal z-axis is required for this feature class, therefore ZPOSITIVE should be "
            "\"Depth\", but is not.");
  // Only a written Elevation conflicts with a time axis.
  EXPECT_EQ(error_of("AXIS_UNIT m m ms\n"), "ok");
  EXPECT_EQ(error_of("ZPOSITIVE Depth\nAXIS_UNIT m m ms\n"), "ok");
}

TEST(GocadRegion, AppendsNamedNumberedRegions) {
  // A region needs a name and a whole number. "twelve" and the missing number drop their lines
  // without an error, and the extra x after 3 is ignored.
  const auto info = apply("REGION Sand 12\nREGION Sand twelve\nREGION Sand\nREGION Clay 3 x\n");
  ASSERT_EQ(info->regions.size(), 2u);
  EXPECT_EQ(info->regions[0], (Region{12, "Sand"}));
  EXPECT_EQ(info->regions[1], (Region{3, "Clay"}));
}

TEST(GocadFlagKeywords, DependOnTheObjectType) {
  // In a Voxet the plain FLAGS_ keywords fill the fields of the region flags, so FLAGS_FILE ends
  // up in region_flags_file. The REGION_FLAGS_ESIZE line has no effect, and the size stays 4
  // instead of 8.
  const auto voxet = apply(
      "FLAGS_ESIZE 4\nFLAGS_OFFSET 16\nFLAGS_FILE f@@\nFLAGS_BIT_LENGTH 10\n"
      "FLAGS_ARRAY_LENGTH 1000\nREGION_FLAGS_ESIZE 8\n",
      GocadFileType::Voxet);
  EXPECT_EQ(voxet->flags_esize, 4);
  EXPECT_EQ(voxet->flags_offset, 16);
  EXPECT_EQ(voxet->region_flags_file, "f@@");
  EXPECT_EQ(voxet->flags_bit_length, 10);
  EXPECT_EQ(voxet->flags_array_length, 1000);
  EXPECT_FALSE(voxet->node_flags_offset.has_value());

  // In an SGrid the plain FLAGS_OFFSET and FLAGS_FILE describe the node flags. The REGION_FLAGS_
  // keywords fill the fields that the plain ones fill in a Voxet, hence 16 in node_flags_offset
  // and 2 in flags_offset.
  const auto sgrid = apply(
      "FLAGS_ESIZE 4\nFLAGS_OFFSET 16\nFLAGS_FILE n@@\nREGION_FLAGS_ESIZE 4\n"
      "REGION_FLAGS_FILE r@@\nREGION_FLAGS_OFFSET 2\nREGION_FLAGS_BIT_LENGTH 8\n"
      "REGION_FLAGS_ARRAY_LENGTH 5\n",
      GocadFileType::SGrid);
  EXPECT_EQ(sgrid->flags_esize, 4);
  EXPECT_EQ(sgrid->node_flags_offset, 16);
  EXPECT_EQ(sgrid->node_flags_file, "n@@");
  EXPECT_EQ(sgrid->region_flags_file, "r@@");
  EXPECT_EQ(sgrid->flags_offset, 2);
  EXPECT_EQ(sgrid->flags_bit_length, 8);
  EXPECT_EQ(sgrid->flags_array_length, 5);

  // A surface has neither flags nor alignment, so the same lines are passed over without an error.
  const auto surface = apply("FLAGS_ESIZE 4\nREGION_FLAGS_ESIZE 4\nPROP_ALIGNMENT CELLS\n");
  EXPECT_FALSE(surface->flags_esize.has_value());
  EXPECT_FALSE(surface->prop_alignment.has_value());
}

TEST(GocadFlagKeywords, AValueThatIsNoNumberUnsetsTheField) {
  const auto type = GocadFileType::Voxet;
  // The second line clears the 4 instead of leaving it, so the last line decides even when it
  // cannot be read. A sign is accepted, a fraction such as 8.0 is not.
  EXPECT_FALSE(apply("FLAGS_ESIZE 4\nFLAGS_ESIZE four\n", type)->flags_esize.has_value());
  EXPECT_EQ(apply("FLAGS_ESIZE +8\n", type)->flags_esize, 8);
  EXPECT_EQ(apply("FLAGS_ESIZE -1\n", type)->flags_esize, -1);
  EXPECT_FALSE(apply("FLAGS_ESIZE 8.0\n", type)->flags_esize.has_value());
  // Keywords are case sensitive, so this line does nothing and the initial elevation stays.
  EXPECT_TRUE(apply("zpositive Depth\n")->z_positive_elevation);
}

TEST(GocadPropAlignment, OnlyExactWordsInStratigraphicGrids) {
  EXPECT_EQ(apply("PROP_ALIGNMENT POINTS\n", GocadFileType::SGrid)->prop_alignment,
            PropAlignment::Points);
  EXPECT_EQ(apply("PROP_ALIGNMENT CELLS\n", GocadFileType::SGrid)->prop_alignment,
            PropAlignment::Cells);
  // Unlike the flag numbers, an unknown word leaves the earlier alignment in place.
  EXPECT_EQ(
      apply("PROP_ALIGNMENT CELLS\nPROP_ALIGNMENT points\n", GocadFileType::SGrid)->prop_alignment,
      PropAlignment::Cells);
  EXPECT_FALSE(apply("PROP_ALIGNMENT\n", GocadFileType::SGrid)->prop_alignment.has_value());
  EXPECT_FALSE(apply("PROP_ALIGNMENT CELLS\n", GocadFileType::Voxet)->prop_alignment.has_value());
}

TEST(GocadHasRegions, NeedsTheWholeFlagDescription) {
  // Both parts are needed: this description without a REGION line gives false, and so does a
  // region without FLAGS_OFFSET.
  const std::string complete =
      "FLAGS_BIT_LENGTH 10\nFLAGS_ESIZE 2\nFLAGS_OFFSET 0\nFLAGS_ARRAY_LENGTH 1000\n"
      "FLAGS_FILE f@@\n";
  EXPECT_TRUE(apply(complete + "REGION a 1\n", GocadFileType::Voxet)->has_regions().value());
  EXPECT_FALSE(apply(complete, GocadFileType::Voxet)->has_regions().value());
  // Without the flags file or the element size the regions are still declared; the import
  // names the missing key rather than dropping them.
  EXPECT_TRUE(apply("FLAGS_BIT_LENGTH 10\nFLAGS_OFFSET 0\nFLAGS_ARRAY_LENGTH 1000\nREGION a 1\n",
                    GocadFileType::Voxet)
                  ->has_regions()
                  .value());
  EXPECT_FALSE(apply("FLAGS_BIT_LENGTH 10\nFLAGS_ESIZE 2\nFLAGS_ARRAY_LENGTH 1000\n"
                     "FLAGS_FILE f@@\nREGION a 1\n",
                     GocadFileType::Voxet)
                   ->has_regions()
                   .value());
  // Values out of range are reported even when no region is declared, so has_regions can fail as
  // well as answer no. A caller has to check for the error before using the answer.
  const auto short_bits = apply("FLAGS_BIT_LENGTH 6\n", GocadFileType::Voxet)->has_regions();
  ASSERT_FALSE(short_bits.has_value());
  EXPECT_EQ(short_bits.error().text(),
            "Invalid file: Gocad FLAGS_BIT_LENGTH must be at least 7, but is 6");
  const auto zero_size = apply("FLAGS_ESIZE 0\n", GocadFileType::Voxet)->has_regions();
  ASSERT_FALSE(zero_size.has_value());
  EXPECT_EQ(zero_size.error().text(),
            "Invalid file: Gocad FLAGS_ESIZE must be at least 2 if present but is 0");
  EXPECT_TRUE(apply("FLAGS_ESIZE 1\n", GocadFileType::Voxet)->has_regions().has_value());
}

TEST(GocadHeaderName, TheFirstNonEmptyNameWins) {
  // An empty name does not count as found, so the next block may still supply one. Once a name is
  // set, later blocks do not change it.
  EXPECT_EQ(apply("HEADER {\nname:\n}\nHEADER {\nname: b\n}\n")->name, "b");
  EXPECT_EQ(apply("HEADER {\nname: a\n}\nHEADER {\nname: b\n}\n")->name, "a");
  // A HEADER block with no name key at all is an error at once, even though the next block has
  // one.
  EXPECT_EQ(error_of("HEADER {\ncolor: 1 0 0\n}\nHEADER {\nname: b\n}\n"),
            "no name in header found");
  // The message lists the bytes as numbers: 97 is the a and 255 the byte that is not valid UTF-8.
  EXPECT_EQ(error_of("HEADER {\nname: a\xFF\n}\n"), "name is no valid UTF-8 sequence: [97, 255]");
  EXPECT_EQ(apply("OTHER {\nx: 1\n}\n")->name, "");
}

TEST(GocadBuildHeaderInfo, NeedsANameFromAHeaderBlock) {
  // build_header_info handles the records like apply above, but also insists on a name at the end.
  // The NAME record does not count, since the name must come from a HEADER block.
  const Lines named("HEADER {\nname: a\n}\nAXIS_UNIT m m ms\n");
  const auto info =
      build_header_info(named.records(), GocadFileType::TSurf, ZAxisChoice::Unspecified);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->name, "a");
  EXPECT_TRUE(info->is_temporal());
  const Lines unnamed("NAME a\n");
  const auto missing =
      build_header_info(unnamed.records(), GocadFileType::TSurf, ZAxisChoice::Unspecified);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "No Header found");
}

TEST(GocadColorAttribute, TakesTheFirstColourValuedColorAttribute) {
  auto info = GocadGeomInfo::create(GocadFileType::TSurf);
  EXPECT_FALSE(find_color_attribute(info).has_value());
  // This entry has the colour key but holds text, so the search goes on to the next one, which
  // holds a Color.
  info.attributes.emplace_back(kel_geometry::AttributeKey::color(), std::string("red"));
  info.attributes.emplace_back(kel_geometry::AttributeKey::color(),
                               kel_geometry::Color{1, 0, 1, 0});
  EXPECT_EQ(find_color_attribute(info), (kel_geometry::Color{1, 0, 1, 0}));
}

TEST(GocadSplitFaceHeader, CarriesCountNameAndSide) {
  // The number line and the X give the parser text after the header line, so it can tell where the
  // record ends. The conversion then takes side, name and count from the record.
  const auto sided = parse_sgrid_header_record("SIDED_FACE_SET f 3\n1\nX");
  EXPECT_EQ(split_face_header_of(sided->value).value(),
            kel_geometry::new_split_face_header(true, "f", 3));
  const auto plain = parse_sgrid_header_record("FACE_SET g 2\n1\nX");
  EXPECT_EQ(split_face_header_of(plain->value).value(),
            kel_geometry::new_split_face_header(false, "g", 2));
  // The parser accepts the negative count, and the conversion to a split face header is what
  // refuses it.
  const auto negative = parse_sgrid_header_record("FACE_SET g -2\n1\nX");
  EXPECT_FALSE(split_face_header_of(negative->value).has_value());
}

}  // namespace
}  // namespace kel_parsers::gocad
