// The first line of an object read into a bounded window.
#include "kel_parsers/gocad/first_line.hpp"

#include <gtest/gtest.h>

#include "kel_helper/tracing.hpp"
#include "test_support.hpp"

namespace kel_parsers::gocad {
namespace {

using testing::bytes_of;

// Counts reads so tests can see whether the source was touched.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(std::string_view text) : inner_(bytes_of(text)) {}
  std::expected<std::size_t, kel_geometry::ErrorReport> read(std::span<std::byte> into) override {
    // Counted before the read is passed on, so a read that finds no more bytes counts as well.
    ++reads;
    // Three bytes at most per read make the line arrive in many pieces, so the reader has to
    // refill its window again and again.
    return inner_.read(into.first(std::min<std::size_t>(into.size(), 3)));
  }
  std::expected<void, kel_geometry::ErrorReport> seek(std::uint64_t offset) override {
    return inner_.seek(offset);
  }
  int reads = 0;

 private:
  SpanSource inner_;
};

TEST(GocadFirstLine, ReadsInSmallPiecesAndReturnsTheRest) {
  // The capture must exist before the line is read, or the logged version would be missed.
  kel_helper::tracing::ScopedCapture capture;
  CountingSource source("GOCAD TSurf 1\r\nVRTX 1 0 0 0\n");
  const auto first = read_first_line(source, {});
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->first, GocadFileType::TSurf);
  // Bytes after the line that the window already held; the rest stays in the source.
  EXPECT_TRUE(std::string_view("VRTX 1 0 0 0\n").starts_with(first->second));
  bool logged = false;
  for (const auto& event : capture.events()) logged |= event.message == "Read TSurf version 1";
  EXPECT_TRUE(logged);
}

TEST(GocadFirstLine, AWindowWithTheWholeLineNeedsNoRead) {
  CountingSource source("");
  // The second argument holds bytes that were read before. It contains the whole line, so "x"
  // comes back as the rest and the empty source is never asked.
  const auto first = read_first_line(source, "GOCAD \"VSet\" 0.01\nx");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->first, GocadFileType::VSet);
  EXPECT_EQ(first->second, "x");
  EXPECT_EQ(source.reads, 0);
}

struct FirstLineError {
  std::string_view text;
  std::string message;
};

TEST(GocadFirstLine, ReportsTheKindOfABrokenLine) {
  // The first five rows hold a finished line that is wrong and get a syntax error. The last two
  // end before any line break, so they count as incomplete instead.
  const std::vector<FirstLineError> cases = {
      {"GOCAD tsurf 1\n", "invalid syntax: 'Parser with message MapRes' "},
      {"Gocad TSurf 1\n", "invalid syntax: 'Parser with message Tag' "},
      {"GOCAD TSurf\n", "invalid syntax: 'Parser with message Space' "},
      {"GOCAD TSurf x\n", "invalid syntax: 'Parser with message Float' "},
      {"GOCAD TSurf 1 2\n", "invalid syntax: 'Parser with message CrLf' "},
      {"", "The ifle is incomplete"},
      {"GOCAD TSurf 1", "The ifle is incomplete"},
  };
  for (const auto& c : cases) {
    SpanSource source(bytes_of(c.text));
    const auto first = read_first_line(source, {});
    ASSERT_FALSE(first.has_value()) << c.text;
    EXPECT_EQ(first.error().text(), c.message) << c.text;
  }
}

TEST(GocadFirstLine, AFullWindowWithoutALineIsIncomplete) {
  // Twelve characters and then window_limit spaces are more than the window may hold. The read has
  // to give up at the limit and not grow the window until a line break turns up.
  const std::string text = "GOCAD TSurf " + std::string(window_limit, ' ');
  SpanSource source(bytes_of(text));
  const auto first = read_first_line(source, {});
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().text(), "The ifle is incomplete");
}

TEST(GocadRefill, AddsAtMostTheAllowanceOfALimitedSource) {
  SpanSource inner(bytes_of("0123456789abcdefghij"));
  // The source has twenty bytes but may give only ten. The first refill puts them behind "kept";
  // the second adds none and returns the text unchanged, so a count of 0 tells the caller to stop.
  LimitedSource limited(inner, 10);
  const auto first = refill_buffer(limited, "kept");
  EXPECT_EQ(first->first, 10u);
  EXPECT_EQ(first->second, "kept0123456789");
  const auto second = refill_buffer(limited, first->second);
  EXPECT_EQ(second->first, 0u);
  EXPECT_EQ(second->second, "kept0123456789");
}

}  // namespace
}  // namespace kel_parsers::gocad
