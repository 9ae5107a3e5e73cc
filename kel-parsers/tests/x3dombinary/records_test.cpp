// The vertex, triangle and colour records, and the end of a file inside a record.
#include "kel_parsers/x3dombinary/records.hpp"

#include <gtest/gtest.h>

#include <span>

#include "set_files.hpp"

namespace kel_parsers::x3dombinary {
namespace {

using testing::words;

// Feeds hand-made byte strings to the three record readers through a SpanSource and checks the
// decoded values and the error at a cut-off record. The span returned here points into the
// string's own storage, so the tests keep their bytes in named locals that outlive the reads.
std::span<const std::byte> bytes_of(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

TEST(Records, DecodeLittleEndianValues) {
  const std::string vertex = words({0x3F800000, 0x40000000, 0x40400000});
  SpanSource coordinates(bytes_of(vertex));
  EXPECT_EQ(read_coord_record(coordinates), (kel_geometry::Point{1.0, 2.0, 3.0}));

  // The largest 32-bit word must widen to 4294967295 as an unsigned value, not turn into -1.
  const std::string triangle = words({0, 1, 0xFFFFFFFF});
  SpanSource indexes(bytes_of(triangle));
  EXPECT_EQ(read_index_record(indexes), kel_geometry::new_triangle(0, 1, 4294967295ULL));

  // The file order is r, g, b, a, although Color is initialised with a first. The fifth word lies
  // past the 16-byte record and must not affect the result.
  const std::string colour = words({0x3F800000, 0x3F000000, 0, 0x3F800000, 0xDEADBEEF});
  SpanSource colours(bytes_of(colour));
  EXPECT_EQ(read_color_record(colours), (kel_geometry::Color{.a = 1, .r = 1, .g = 0.5, .b = 0}));

  // Components are taken as stored: 255 is neither clamped nor scaled to 1.
  const std::string bright = testing::floats({255.0F, 0, 0, 1});
  SpanSource unscaled(bytes_of(bright));
  EXPECT_EQ(read_color_record(unscaled)->r, 255.0F);
}

struct LengthCase {
  std::size_t bytes;
  std::size_t records;
};

class RecordRuns : public ::testing::TestWithParam<LengthCase> {};

TEST_P(RecordRuns, EndAtTheLastCompleteRecord) {
  const std::string file(GetParam().bytes, '\x01');
  SpanSource source(bytes_of(file));
  std::size_t records = 0;
  // Each successful read uses up 12 bytes, so the loop ends at the first incomplete record.
  for (;;) {
    auto point = read_coord_record(source);
    if (!point) {
      EXPECT_TRUE(is_end_of_file(point.error()));
      EXPECT_EQ(point.error().text(), "failed to fill whole buffer");
      break;
    }
    ++records;
  }
  EXPECT_EQ(records, GetParam().records);
}

// With 12-byte records, 40 bytes give three and leave 4 over, and 47 leave 11, one byte short of a
// fourth.
INSTANTIATE_TEST_SUITE_P(Lengths, RecordRuns,
                         ::testing::Values(LengthCase{0, 0}, LengthCase{11, 0}, LengthCase{36, 3},
                                           LengthCase{40, 3}, LengthCase{47, 3}));

TEST(Records, AShortColourRecordIsTheEndOfFile) {
  const std::string eight(8, '\0');
  SpanSource colours(bytes_of(eight));
  auto colour = read_color_record(colours);
  ASSERT_FALSE(colour.has_value());
  EXPECT_TRUE(is_end_of_file(colour.error()));
  EXPECT_EQ(colour.error().text(), "failed to fill whole buffer");
}

}  // namespace
}  // namespace kel_parsers::x3dombinary
