// Lines and their text: line ends, UTF-8 checks, Unicode whitespace, chunked and failing sources.
#include "line_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text.hpp"

namespace obj {
namespace {

// Hands out at most `step` bytes per read and fails after `fail_after` bytes.
class TrickleSource final : public ByteSource {
 public:
  // Keeps only a view of the bytes, so the text must outlive the source. The default limit is the
  // largest std::size_t, which no test text reaches.
  TrickleSource(std::string_view bytes, std::size_t step,
                std::size_t fail_after = std::string_view::npos)
      : rest_(bytes), step_(step), fail_after_(fail_after) {}

  std::expected<std::size_t, std::error_code> read(std::span<char> buffer) override {
    // The limit is checked before a read, not within it: a read that crosses the limit still
    // delivers its bytes, and the next one fails.
    if (delivered_ >= fail_after_)
      return std::unexpected(std::make_error_code(std::errc::io_error));
    // Once the rest is used up the count is 0, which tells the reader that the input has ended.
    const std::size_t count = std::min({buffer.size(), step_, rest_.size()});
    std::copy_n(rest_.data(), count, buffer.data());
    rest_.remove_prefix(count);
    delivered_ += count;
    return count;
  }

 private:
  std::string_view rest_;
  std::size_t step_;
  std::size_t fail_after_;
  std::size_t delivered_ = 0;
};

// Reads until the end or the first error. After an error the lines collected so far are dropped,
// so callers see either the complete list or the error.
std::expected<std::vector<std::string>, ObjLoadError> all_lines(ByteSource& source) {
  LineReader reader(source);
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.next();
    if (!line) return std::unexpected(line.error());
    // A success without a line means the end of input. It differs from an empty line, which is a
    // value: "\n" gives one empty string and "" gives none.
    if (!*line) return lines;
    lines.emplace_back(**line);
  }
}

std::expected<std::vector<std::string>, ObjLoadError> all_lines(std::string_view text) {
  MemorySource source(text);
  return all_lines(source);
}

using Lines = std::vector<std::string>;

// A final line feed ends the last line and does not open another. In "a\r\r\n\n" only the carriage
// return next to the line feed goes, leaving "a\r" and then an empty line. A carriage return
// inside a line is ordinary text.
TEST(LineReader, EndsLinesAtLineFeedsAndDropsOneCarriageReturn) {
  EXPECT_EQ(all_lines(""), Lines{});
  EXPECT_EQ(all_lines("a"), Lines{"a"});
  EXPECT_EQ(all_lines("a\n"), Lines{"a"});
  EXPECT_EQ(all_lines("\n"), Lines{""});
  EXPECT_EQ(all_lines("a\nb\r\nc"), (Lines{"a", "b", "c"}));
  EXPECT_EQ(all_lines("a\r\r\n\n"), (Lines{"a\r", ""}));
  EXPECT_EQ(all_lines("a\rb"), Lines{"a\rb"});
}

// Invalid UTF-8 passes through the reader unchanged, so code that uses the reader alone must not
// assume that its lines are valid.
TEST(LineReader, HandsOverTheBytesForTheGrammarToCheck) {
  EXPECT_EQ(all_lines("ok\n# \xff comment\n"), (Lines{"ok", "# \xff comment"}));
  EXPECT_EQ(all_lines("caf\xc3\xa9\n"), Lines{"caf\xc3\xa9"});
}

// A line that never ends: the reader gives up at the longest line there may be, having held
// no more of it than that.
TEST(LineReader, ALineThatNeverEndsIsTooLong) {
  class Endless final : public ByteSource {
   public:
    // Fills whatever buffer it gets and never returns 0, so only the reader's own limit can end
    // the loop.
    std::expected<std::size_t, std::error_code> read(std::span<char> buffer) override {
      std::fill(buffer.begin(), buffer.end(), 'x');
      delivered += buffer.size();
      return buffer.size();
    }
    std::size_t delivered = 0;
  } endless;
  EXPECT_EQ(all_lines(endless), std::unexpected(ObjLoadError::LineTooLong));
  EXPECT_LE(endless.delivered, kMaxLineBytes);
  // The line feed counts towards the limit: kMaxLineBytes characters are too many, while one fewer
  // plus its line feed just fits.
  EXPECT_EQ(all_lines(std::string(kMaxLineBytes, 'x')), std::unexpected(ObjLoadError::LineTooLong));
  EXPECT_EQ(all_lines(std::string(kMaxLineBytes - 1, 'x') + "\n")->front().size(),
            kMaxLineBytes - 1);
}

TEST(LineReader, SplittingTheInputAtAnyChunkSizeGivesTheSameLines) {
  std::string text = "v 1 2 3\r\n# caf\xc3\xa9\n\nf 1 2 3\nlast";
  text += "\n" + std::string(200'000, 'x') + "\n";  // longer than the reader's buffer
  const auto expected = all_lines(text);
  ASSERT_TRUE(expected.has_value());
  // A step of 1 puts a read boundary inside "\r\n" and inside the two-byte letter, so the reader
  // has to carry its state across reads. The largest step exceeds the whole text and leaves the
  // buffer size as the only bound.
  for (const std::size_t step : {1, 2, 3, 7, 64, 65536, 1 << 20}) {
    TrickleSource source(text, step);
    EXPECT_EQ(all_lines(source), expected) << step;
  }
}

TEST(LineReader, AFailingSourceIsAReadError) {
  // Two reads of four bytes deliver exactly the first line, and the third read fails. The result
  // is the error alone, although a complete line had arrived.
  TrickleSource source("v 1 2 3\nv 4 5 6\n", 4, 8);
  EXPECT_EQ(all_lines(source), std::unexpected(ObjLoadError::ReadError));
}

TEST(LineReader, ASourceClaimingMoreBytesThanAskedIsAReadError) {
  class Liar final : public ByteSource {
    std::expected<std::size_t, std::error_code> read(std::span<char> buffer) override {
      // Believing this count would make the reader use bytes beyond its buffer, so it has to
      // compare the count with the size it asked for.
      return buffer.size() + 1;
    }
  } liar;
  EXPECT_EQ(all_lines(liar), std::unexpected(ObjLoadError::ReadError));
}

TEST(Utf8, RejectsOverlongSurrogateTruncatedAndOutOfRangeSequences) {
  // The last two sit on the edges of the valid range: U+10FFFF is the highest code point, and
  // U+D7FF is the last one before the surrogates.
  for (const std::string_view valid : {"", "abc", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e",
                                       "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf"}) {
    EXPECT_TRUE(text::is_valid_utf8(valid)) << valid;
  }
  // "\xed\xa0\x80" and "\xf4\x90\x80\x80" are the first values past those edges. One truncated
  // sequence follows eight plain letters, so a check that skips ASCII in blocks must still look at
  // the tail.
  for (const std::string_view invalid :
       {"\x80", "\xc0\x80", "\xc1\xbf", "\xe0\x80\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80",
        "\xf5\x80\x80\x80", "\xe2\x82", "abcdefgh\xe2\x82", "\xc3\x28", "\xff"}) {
    EXPECT_FALSE(text::is_valid_utf8(invalid)) << invalid;
  }
}

TEST(Whitespace, TokensSplitAtEveryUnicodeWhitespaceCharacter) {
  const std::string_view separators[] = {" ",
                                         "\t",
                                         "\v",
                                         "\f",
                                         "\r",
                                         "\xc2\x85",
                                         "\xc2\xa0",
                                         "\xe1\x9a\x80",
                                         "\xe2\x80\x80",
                                         "\xe2\x80\x8a",
                                         "\xe2\x80\xa8",
                                         "\xe2\x80\xa9",
                                         "\xe2\x80\xaf",
                                         "\xe2\x81\x9f",
                                         "\xe3\x80\x80"};
  for (const auto separator : separators) {
    // The separator is doubled in the middle, so a run of whitespace must not produce an empty
    // token.
    const std::string line = std::string(separator) + "a" + std::string(separator) +
                             std::string(separator) + "b" + std::string(separator);
    text::Tokens tokens(line);
    EXPECT_EQ(tokens.next(), "a");
    EXPECT_EQ(tokens.next(), "b");
    EXPECT_EQ(tokens.next(), std::nullopt);
    // Trimming removes one separator at each end and keeps the two in the middle. With a
    // three-byte separator the line has 14 bytes, and 8 remain from offset 3.
    EXPECT_EQ(text::trim(line), line.substr(separator.size(), line.size() - 2 * separator.size()));
  }
}

TEST(Whitespace, ZeroWidthSpaceAndOtherLettersStayInsideTokens) {
  // The zero width space differs from the separator "\xe2\x80\x8a" only in its last byte, so all
  // three bytes must be compared. The literal is split because "b" is a hex digit and would join
  // the escape.
  text::Tokens tokens(
      "a\xe2\x80\x8b"
      "b \xc3\xa9");
  EXPECT_EQ(tokens.next(),
            "a\xe2\x80\x8b"
            "b");
  EXPECT_EQ(tokens.next(), "\xc3\xa9");
  EXPECT_EQ(tokens.next(), std::nullopt);
}

}  // namespace
}  // namespace obj
