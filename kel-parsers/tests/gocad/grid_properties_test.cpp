// Grid property blocks, the rules that select them and their descriptors.
#include "kel_parsers/gocad/grid_properties.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "record_lines.hpp"

namespace kel_parsers::gocad {
namespace {

using testing::RecordLines;

// Parses the text and collects its blocks. The lines object ends with this function, so the
// headers returned must not refer to its text.
std::expected<std::vector<GridPropertyHeader>, kel_geometry::ErrorReport> blocks_of(
    std::string text, GocadFileType type = GocadFileType::Voxet) {
  const RecordLines lines(std::move(text));
  return collect_grid_property_headers(lines.records(), type);
}

// The smallest float block used here that passes is_valid. Tests append entries to it, and a later
// entry replaces an earlier one with the same key.
const std::string density =
    "PROPERTY 1 density\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_FORMAT 1 RAW\n"
    "PROP_FILE 1 density@@\n";
// A short block passes without PROP_ETYPE or PROP_FORMAT. INTERPOLATION_METHOD carries no property
// number and belongs to the block it follows.
const std::string facies =
    "PROPERTY 2 facies\nPROP_FILE 2 facies@@\nPROP_ESIZE 2 2\nPROP_SIGNED 2 1\n"
    "PROP_STORAGE_TYPE 2 Short\nINTERPOLATION_METHOD Block\n";

TEST(GocadGridProperties, ReadsABlockFromItsEntries) {
  const auto blocks = blocks_of(density + "PROP_NO_DATA_VALUE 1 -99999\nPROP_UNIT 1 kg\n");
  ASSERT_EQ(blocks->size(), 1u);
  const auto& block = blocks->front();
  EXPECT_EQ(block.name, "density");
  EXPECT_EQ(block.file, "density@@");
  EXPECT_EQ(block.etype, "IEEE");
  EXPECT_EQ(block.esize, 4);
  EXPECT_EQ(block.format, "RAW");
  // The no-data value is a variant; a number from the header is held as a double whatever the
  // element type.
  EXPECT_EQ(std::get<double>(block.no_data), -99999.0);
  EXPECT_TRUE(is_valid(block));
  EXPECT_TRUE(is_not_short_property(block));
}

// A block that is valid but not short is imported as float; one that is neither is left out.
struct ValidityCase {
  std::string text;
  bool valid;
  bool short_block;
};

TEST(GocadGridProperties, ImportsShortBlocksAndRawIeeeFloatsOnly) {
  // Most cases spoil a good block with one appended entry: PROP_ESIZE 1 8, for instance, replaces
  // the 4 and makes the float block invalid. Lower-case ieee and raw do no harm. The last two lack
  // a file and a name, and either is enough to rule a block out.
  const std::vector<ValidityCase> cases = {
      {density, true, false},
      {density + "PROP_ETYPE 1 FLOAT\n", false, false},
      {density + "PROP_ESIZE 1 8\n", false, false},
      {density + "PROP_FORMAT 1 ascii\n", false, false},
      {density + "PROP_STORAGE_TYPE 1 Short\n", false, false},
      {density + "PROP_TYPE 1 ieee\nPROP_FORMAT 1 raw\n", true, false},
      {facies, true, true},
      {facies + "INTERPOLATION_METHOD Linear\n", false, false},
      {facies + "PROP_ESIZE 2 4\n", false, false},
      {"PROPERTY 1 a\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\n", false, false},
      {"PROPERTY 1\nPROP_FILE 1 a@@\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\n", false, false},
  };
  for (const auto& c : cases) {
    const auto blocks = blocks_of(c.text);
    ASSERT_TRUE(blocks.has_value()) << c.text;
    EXPECT_EQ(is_valid(blocks->back()), c.valid) << c.text;
    EXPECT_EQ(is_short_property(blocks->back()), c.short_block) << c.text;
  }
  // The facies block without its interpolation method: the method has no default, so its absence
  // alone keeps the block from being short.
  const auto without_method = blocks_of(
      "PROPERTY 2 f\nPROP_FILE 2 f@@\nPROP_ESIZE 2 2\nPROP_SIGNED 2 1\nPROP_STORAGE_TYPE 2 "
      "Short\n");
  EXPECT_FALSE(is_short_property(without_method->back()));
}

TEST(GocadGridProperties, EntriesFillTheNewestBlock) {
  // The number in an entry does not choose the block. PROP_FILE 0 comes before any block and is
  // dropped; PROP_FILE 1 goes to b, the newest block, and PROP_FILE 2 then overwrites it, so a
  // never gets a file.
  const auto blocks = blocks_of(
      "PROP_FILE 0 early@@\nPROPERTY 1 a\nPROPERTY 2 b\nPROP_FILE 1 a@@\nPROP_FILE 2 b@@\n");
  ASSERT_EQ(blocks->size(), 2u);
  EXPECT_FALSE((*blocks)[0].file.has_value());
  EXPECT_EQ((*blocks)[1].file, "b@@");
}

struct GridErrorCase {
  std::string text;
  std::string message;
};

TEST(GocadGridProperties, ReportsBadEntriesAndMissingBlocks) {
  // The byte FF cannot occur in UTF-8, which makes the third name unconvertible. The final case
  // shows that a point record inside a voxet header is an error and is not skipped.
  const std::vector<GridErrorCase> cases = {
      {"PROPERTY 1 a\nPROP_ALIGNMENT 1 cells\n", "Unexpected value for PROP_ALIGNMENT: cells"},
      {"PROPERTY 1 a\nPROP_NO_DATA_VALUE 1 none\n", "Failed to parse nodata value"},
      {"PROPERTY 1 \"a\xFF\"\n", "Could not convert property name to utf8"},
      {"AXIS_O 0 0 0\n", "No Property-Headers found"},
      {"PROPERTY 1 a\nREC 4 9 0.5\n", "Voxet did not expect PropertyRecord(4, [Float(0.5)])"},
  };
  for (const auto& c : cases) {
    const auto blocks = blocks_of(c.text);
    ASSERT_FALSE(blocks.has_value()) << c.text;
    EXPECT_EQ(blocks.error().text(), c.message) << c.text;
  }
  // A voxet without property blocks is an error, but an SGrid may have none and gives an empty
  // list.
  EXPECT_TRUE(blocks_of("AXIS_O 0 0 0\n", GocadFileType::SGrid)->empty());
  EXPECT_TRUE(blocks_of("HEADER {\nname: a\n}\n", GocadFileType::SGrid)->empty());
}

TEST(GocadGridProperties, ReadsAlignmentAndNoDataValues) {
  const auto blocks = blocks_of(
      "PROPERTY 1 a\nPROP_ALIGNMENT 1 CELLS\nPROP_NO_DATA_VALUE 1 nan\n"
      "PROPERTY 2 b\nPROP_ALIGNMENT 2 POINTS\n");
  EXPECT_EQ((*blocks)[0].prop_alignment, PropAlignment::Cells);
  // NaN is unequal to itself, so a plain comparison would fail even when the value was parsed
  // correctly.
  EXPECT_TRUE(std::isnan(std::get<double>((*blocks)[0].no_data)));
  EXPECT_EQ((*blocks)[1].prop_alignment, PropAlignment::Points);
}

// The two names are reserved only in 2-D grids and only in upper case: w, or W in a voxet, is an
// ordinary property. A block without a name is not a height either.
TEST(GocadGridProperties, HeightBlocksOfTwoDimensionalGridsAreNoProperties) {
  EXPECT_FALSE(is_not_w_or_z_entry("W", GocadFileType::GSurf2D));
  EXPECT_FALSE(is_not_w_or_z_entry("Z", GocadFileType::GSurf2D));
  EXPECT_TRUE(is_not_w_or_z_entry("w", GocadFileType::GSurf2D));
  EXPECT_TRUE(is_not_w_or_z_entry("W", GocadFileType::Voxet));
  EXPECT_TRUE(is_not_w_or_z_entry(std::nullopt, GocadFileType::GSurf2D));
}

TEST(GocadGridProperties, DescriptorsListImportedBlocksInOrder) {
  // The broken block has neither file nor element size, so it gets no descriptor, and its
  // neighbours keep their order. Shorts are described as Int64.
  const auto blocks = blocks_of(density + "PROPERTY 9 broken\n" + facies);
  EXPECT_EQ(grid_property_descriptors(*blocks, GocadFileType::Voxet, PropAlignment::Points),
            (std::vector<HeaderProperty>{{"density", PropertyType::Float32, false},
                                         {"facies", PropertyType::Int64, false}}));
  // Each alignment entry has to follow its own block directly, since it fills the newest one;
  // after facies, both would end up there.
  const auto aligned =
      blocks_of(density + "PROP_ALIGNMENT 1 CELLS\n" + facies + "PROP_ALIGNMENT 2 POINTS\n");
  // For an SGrid the alignment filters the list: facies sits on points and drops out, while
  // density, on cells, is listed with its last field true.
  EXPECT_EQ(grid_property_descriptors(*aligned, GocadFileType::SGrid, PropAlignment::Cells),
            (std::vector<HeaderProperty>{{"density", PropertyType::Float32, true}}));
  // Block W has a name, a file and a float layout, so its name in a 2-D grid is the only thing
  // that keeps it out of the list.
  const auto heights =
      blocks_of("PROPERTY 1 W\nPROP_ESIZE 1 4\nPROP_ETYPE 1 IEEE\nPROP_FILE 1 w@@\n" + density,
                GocadFileType::GSurf2D);
  EXPECT_EQ(grid_property_descriptors(*heights, GocadFileType::GSurf2D, PropAlignment::Points),
            (std::vector<HeaderProperty>{{"density", PropertyType::Float32, false}}));
}

TEST(GocadGridProperties, LowerCasingCoversTheKelvinSign) {
  GridPropertyHeader block;
  block.name = "k";
  block.file = "k@@";
  block.is_signed = 1;
  block.esize = 2;
  block.storage_type = "SHORT";
  // These three bytes are the Kelvin sign, U+212A, whose lower-case form is a plain k, so the word
  // must match "block". Lower-casing that handled ASCII letters alone would leave the bytes
  // untouched and the block would not count as short.
  block.interpolation_method = "BLOC\xE2\x84\xAA";
  EXPECT_TRUE(is_short_property(block));
}

}  // namespace
}  // namespace kel_parsers::gocad
