// Binary side files: decoding, sizes, region and node flags, points and file lookup.
#include "kel_parsers/gocad/side_files.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "record_lines.hpp"
#include "test_support.hpp"

namespace kel_parsers::gocad {
namespace {

// std::byte does not convert from int by itself, so the tests list plain numbers, up to 0xFF, and
// have them cast here.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (const int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

std::vector<std::byte> repeated(std::size_t count, int value = 0) {
  return std::vector<std::byte>(count, static_cast<std::byte>(value));
}

void append_be_float(std::vector<std::byte>& out, float value) {
  const auto word = std::bit_cast<std::uint32_t>(value);
  // The cast to a byte keeps the low eight bits of the shifted word, so the highest byte goes out
  // first: 1.0f is 0x3F800000 and becomes 3F 80 00 00.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::byte>(word >> shift));
}

// Gathers what a reader hands out piece by piece. The values are copied, because a span does not
// own what it shows. Nothing is cleared between reads, so an object used for two reads holds the
// values of both.
template <typename T>
struct Collected {
  std::vector<T> values;
  PieceSink<T> sink() {
    // The sink keeps a pointer to this object, which therefore has to outlive the read and stay
    // where it is.
    return [this](std::span<const T> piece) -> std::expected<void, kel_geometry::ErrorReport> {
      values.insert(values.end(), piece.begin(), piece.end());
      return {};
    };
  }
};

TEST(GocadSideFileDecoding, ReadsBigEndianWordsAndShorts) {
  EXPECT_EQ(read_be_u32_values(bytes({0x3F, 0x80, 0, 0})),
            (std::vector<std::uint32_t>{0x3F800000}));
  // Three and five bytes are not whole words, and no bytes at all count as a failure too, not as
  // an empty list.
  EXPECT_FALSE(read_be_u32_values(bytes({1, 2, 3})).has_value());
  EXPECT_FALSE(read_be_u32_values(bytes({1, 2, 3, 4, 5})).has_value());
  EXPECT_FALSE(read_be_u32_values({}).has_value());
  // FF FE is the signed value -2 when the high byte comes first, and 00 07 is 7.
  EXPECT_EQ(read_i16_values(bytes({0xFF, 0xFE, 0, 7})), (std::vector<std::int16_t>{-2, 7}));
  EXPECT_FALSE(read_i16_values(bytes({1})).has_value());
  EXPECT_FALSE(read_i16_values(bytes({1, 2, 3})).has_value());
}

TEST(GocadPropertyFiles, DecodeFloatsAsBitPatternsAndShortsAsSigned) {
  // The second word holds the bytes of 1.0f in reverse order. Read with the high byte first it is
  // 0x0000803F, a denormal of about 4.6e-41, so a reader that swapped the bytes wrongly would get
  // 1.0 in the wrong place.
  const auto one = bytes({0x3F, 0x80, 0, 0, 0, 0, 0x80, 0x3F});
  SpanSource floats(one);
  Collected<float> got;
  ASSERT_TRUE(read_float_property_values(floats, "p", 2, got.sink()).has_value());
  EXPECT_EQ(got.values[0], 1.0f);
  EXPECT_NE(got.values[1], 1.0f);
  EXPECT_LT(got.values[1], 1e-38f);

  // Ten bytes are five shorts of 0xFFFF, which is -1 when signed and would be 65535 when not.
  const auto ten = repeated(10, 0xFF);
  SpanSource shorts(ten);
  Collected<std::int16_t> five;
  ASSERT_TRUE(read_short_property_values(shorts, "p", 5, five.sink()).has_value());
  EXPECT_EQ(five.values, std::vector<std::int16_t>(5, -1));
}

struct SizeCase {
  std::size_t file_bytes;
  std::uint64_t count;
  bool ok;
};

TEST(GocadPropertyFiles, MustHoldExactlyTheGridsValues) {
  // Five shorts take exactly 10 bytes. A longer file is refused like a shorter one, even if the
  // surplus is a whole value as with 12 bytes, and an empty file is right for a grid without
  // values.
  const std::vector<SizeCase> cases = {{10, 5, true},  {11, 5, false}, {8, 5, false},
                                       {12, 5, false}, {0, 0, true},   {0, 1, false}};
  for (const auto& c : cases) {
    const auto data = repeated(c.file_bytes);
    SpanSource source(data);
    Collected<std::int16_t> got;
    const auto read = read_short_property_values(source, "facies", c.count, got.sink());
    EXPECT_EQ(read.has_value(), c.ok) << c.file_bytes << " bytes for " << c.count;
    if (!read) {
      EXPECT_EQ(read.error().text(), "Failed to read property facies");
    }
  }
}

TEST(GocadPropertyFiles, ReadLargeFilesInWholePieces) {
  // The piece size is in bytes, so a piece holds a quarter as many floats. The count makes two
  // full pieces and a rest of three floats, which has to arrive as a short last piece.
  const std::uint64_t count = property_piece_size / 4 * 2 + 3;
  const auto data = repeated(count * 4);
  SpanSource source(data);
  std::vector<std::size_t> pieces;
  const auto read = read_float_property_values(
      source, "p", count,
      [&](std::span<const float> piece) -> std::expected<void, kel_geometry::ErrorReport> {
        // Only the lengths are kept, because the test is about how the file is cut up and not
        // about its values.
        pieces.push_back(piece.size());
        return {};
      });
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(pieces,
            (std::vector<std::size_t>{property_piece_size / 4, property_piece_size / 4, 3}));
}

TEST(GocadHeightFiles, ReportElevationErrors) {
  // One height takes four bytes, so six are too many. Unlike the property readers, this one gets
  // no name, and its message speaks of elevation data.
  const auto data = repeated(6);
  SpanSource source(data);
  Collected<float> got;
  const auto read = read_height_values(source, 1, got.sink());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "Failed to read elevation data");
}

TEST(GocadPointsFiles, WidenCoordinatesAndNegateDepth) {
  std::vector<std::byte> data;
  // Six floats make two points of three coordinates, 24 bytes in all.
  for (const float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f}) append_be_float(data, v);
  for (const bool elevation : {false, true}) {
    SpanSource source(data);
    Collected<kel_geometry::Point> got;
    ASSERT_TRUE(read_points(source, 2, elevation, got.sink()).has_value());
    // The flag says whether z counts as elevation: 3.0 stays as it is when true and becomes -3.0
    // when false.
    const double z = elevation ? 3.0 : -3.0;
    EXPECT_EQ(got.values[0], (kel_geometry::Point{1, 2, z}));
    EXPECT_EQ(got.values.size(), 2u);
  }
  // One byte more than the 24 for two points is enough to make the file corrupt.
  data.push_back(std::byte{0});
  SpanSource longer(data);
  Collected<kel_geometry::Point> got;
  const auto read = read_points(longer, 2, false, got.sink());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "Corrupt point file.");
}

TEST(GocadNodeFlags, AreWholeWordsOfTheNodeCount) {
  // Two nodes of four bytes each need eight bytes, and the flags come out as single bytes, not as
  // words.
  const auto eight = repeated(8, 1);
  SpanSource source(eight);
  Collected<std::uint8_t> got;
  ASSERT_TRUE(read_node_flags(source, 2, got.sink()).has_value());
  EXPECT_EQ(got.values.size(), 8u);
  const auto six = repeated(6);
  SpanSource short_file(six);
  const auto read = read_node_flags(short_file, 2, got.sink());
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text(), "Corrupt node flags file.");
  SpanSource huge(eight);
  // Four bytes for each of 2^63 nodes is 2^65, which does not fit in 64 bits. Such a count has to
  // be refused rather than wrapped round to a small size.
  EXPECT_FALSE(read_node_flags(huge, std::uint64_t{1} << 63, got.sink()).has_value());
}

// Describes region flags of a Voxet by element size, number of elements and byte offset. The tests
// hand over the bytes themselves, so the file name is only there to fill the field.
GocadGeomInfo region_info(std::int64_t esize, std::int64_t length, std::int64_t offset) {
  auto info = GocadGeomInfo::create(GocadFileType::Voxet);
  info.flags_esize = esize;
  info.flags_array_length = length;
  info.flags_offset = offset;
  info.flags_bit_length = 8;
  info.region_flags_file = "f@@";
  // The numbers are out of order and 8 comes twice, so that the order of the names in the result
  // shows how they were arranged.
  info.regions = {{9, "nine"}, {8, "eight"}, {10, "ten"}, {8, "eight again"}};
  return info;
}

TEST(GocadRegionFlags, ReadTheDeclaredBytesFromTheOffset) {
  std::vector<std::byte> data;
  // Each byte holds its own offset, so the flag data shows which part of the file was read. The 22
  // bytes are the offset of 16 plus three elements of two bytes.
  for (int i = 0; i < 22; ++i) data.push_back(static_cast<std::byte>(i));
  SpanSource source(data);
  const auto flags = read_region_flags(source, region_info(2, 3, 16));
  ASSERT_TRUE(flags.has_value()) << flags.error().text();
  EXPECT_EQ(flags->flag_data(), (std::vector<std::uint8_t>{16, 17, 18, 19, 20, 21}));
  // The names follow the region numbers 8, 8, 9 and 10, not the order of declaration; the two
  // regions numbered 8 keep the order in which they were declared.
  EXPECT_EQ(flags->flag_names(), (std::vector<std::string>{"eight", "eight again", "nine", "ten"}));
  EXPECT_EQ(flags->flag_esize(), 2u);

  // The declared array may be followed by other bytes: 3 elements of 4 bytes from offset 16 of a
  // 50-byte file are bytes 16 to 27.
  std::vector<std::byte> longer;
  for (int i = 0; i < 50; ++i) longer.push_back(static_cast<std::byte>(i));
  SpanSource trailing(longer);
  const auto cut = read_region_flags(trailing, region_info(4, 3, 16));
  ASSERT_TRUE(cut.has_value()) << cut.error().text();
  EXPECT_EQ(cut->flag_data(),
            (std::vector<std::uint8_t>{16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27}));
}

struct RegionErrorCase {
  std::size_t file_bytes;
  std::int64_t esize;
  std::int64_t length;
  std::int64_t offset;
};

TEST(GocadRegionFlags, RefuseFilesAndSizesThatDoNotFit) {
  // The first case is short by a single byte: the offset of 16 and three elements of two bytes
  // need 22. In the last one 1,000,000 times 2^62 is beyond 64 bits. Every case has to end in the
  // same message, whatever the reason.
  const std::vector<RegionErrorCase> cases = {
      {21, 2, 3, 16},                              // ends early
      {10, 2, 3, 16},                              // ends before the offset
      {100, 2'000'000, 1, 0},                      // an element above the piece size
      {100, 0, 1, 0},                              // no element size
      {100, 2, -1, 0},                             // negative length
      {100, 2, 1, -5},                             // negative offset
      {100, 1'000'000, std::int64_t{1} << 62, 0},  // the byte count overflows
  };
  for (const auto& c : cases) {
    const auto data = repeated(c.file_bytes);
    SpanSource source(data);
    const auto flags = read_region_flags(source, region_info(c.esize, c.length, c.offset));
    ASSERT_FALSE(flags.has_value()) << c.file_bytes << " " << c.esize;
    EXPECT_EQ(flags.error().text(), "Voxet Region Flags data is corrupt.");
  }
}

TEST(GocadPointsFile, IsTheFirstPointsFileEntry) {
  const testing::RecordLines named("NAME a\nPOINTS_FILE \"p@@\"\nPOINTS_FILE q@@\n");
  // The quotes are taken off the name, and the second entry is ignored.
  EXPECT_EQ(find_points_file(named.records()).value(), "p@@");
  // An entry without a name is treated like no entry at all.
  for (const std::string text : {"NAME a\n", "POINTS_FILE\n"}) {
    const testing::RecordLines lines(text);
    const auto missing = find_points_file(lines.records());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().text(), "Points file not found");
  }
  // The byte 0xFF cannot occur in UTF-8, so the name cannot be converted.
  const testing::RecordLines invalid("POINTS_FILE \"p\xFF\"\n");
  EXPECT_EQ(find_points_file(invalid.records()).error().text(),
            "Could not convert POINTS_FILE name to utf8");
}

TEST(GocadSplitNodes, MoveOverUnchanged) {
  // After the grid point and the destination come the node number 7 and eight marks for the cells.
  // A mark is true when it is not zero, so the 2 counts like the 1. The z of 6.5 keeps its sign
  // here; the change for depth is not part of this step.
  const auto record = parse_sgrid_header_record("SPLIT 1 2 3 4.5 5.5 6.5 7 0 1 0 0 2 0 0 0\n");
  const auto entry = to_split_node_entry(record->value);
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->grid_point, (kel_geometry::GridPoint{1, 2, 3}));
  EXPECT_EQ(entry->data.destination, (kel_geometry::Point{4.5, 5.5, 6.5}));
  EXPECT_EQ(entry->data.node_number, 7);
  EXPECT_EQ(entry->data.shifted_cells,
            (std::array<bool, 8>{false, true, false, false, true, false, false, false}));
  EXPECT_EQ(to_split_node_entry(GocadRecord{records::End{}}).error().text(),
            "Not a split node line.");
}

using GocadSideFileLookup = testing::TempFolder;

TEST_F(GocadSideFileLookup, FindsFilesInSubfoldersAndRefusesEscapes) {
  // The four bytes are one float, which lets the read below prove that the file was really opened.
  write("data/a@@", "abcd");
  // The backslash is taken as a folder separator, so the name leads to the file written as
  // data/a@@.
  auto file = open_side_file(folder_, "data\\a@@");
  ASSERT_TRUE(file.has_value());
  Collected<float> got;
  EXPECT_TRUE(read_float_property_values(*file, "a", 1, got.sink()).has_value());
  // A name may lead into subfolders but not out of the folder: a step up and an absolute path are
  // both refused.
  EXPECT_FALSE(open_side_file(folder_, "../x").has_value());
  EXPECT_FALSE(open_side_file(folder_, "/etc/hostname").has_value());
  const auto missing = open_side_file(folder_, "b@@");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(),
            "invalid file : '" + (folder_ / "b@@").string() + " not found'");
}

}  // namespace
}  // namespace kel_parsers::gocad
