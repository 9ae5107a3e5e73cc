// Messages for failed parses.
#include "kel_parsers/gocad/parse_error_report.hpp"

#include <gtest/gtest.h>

#include "kel_helper/tracing.hpp"

namespace kel_parsers::gocad {
namespace {

// Checks the text shown for a parse that stopped, by building ParseStop values by hand and
// reporting them. A failed stop of kind Fail quotes the input at the stop, while other kinds and
// fatal stops name only the kind. Want of input becomes IncompleteFile and must not be logged as
// an error.
std::string message_for_line_at(std::string_view input) {
  return display_text(report_parse_error(ParseStop::failed(input, FailureKind::Fail)));
}

TEST(GocadParseErrorReport, ShowsTheFailingLineAndTheNext) {
  // The CR of each line end is dropped, the two lines are joined by a bare newline, and the third
  // is left out.
  EXPECT_EQ(message_for_line_at("bad\r\nnext\r\nmore"),
            "invalid syntax: 'Parser failed at/after line/Position `bad\nnext`' ");
  // The second line has no line end, so neither line is quoted, not even the complete first one.
  EXPECT_EQ(message_for_line_at("bad\nnext"),
            "invalid syntax: 'Parser failed at/after line/Position `unknown line`' ");
  EXPECT_EQ(message_for_line_at("b\xFF\nnext\n"),
            "invalid syntax: 'Parser failed at/after line/Position `non-utf8 string`' ");
  EXPECT_EQ(message_for_line_at("bad\nn\xFFxt\n"),
            "invalid syntax: 'Parser failed at/after line/Position `bad`' ");
  EXPECT_EQ(message_for_line_at("bad\nnext\rx\n"),
            "invalid syntax: 'Parser failed at/after line/Position `unknown line`' ");
}

TEST(GocadParseErrorReport, CutsTheLinesToAHundredBytesOnACharacterBoundary) {
  // The limit covers the joined text: 120 letters are cut to 100, which leaves no room for the
  // second line.
  const std::string long_line = std::string(120, 'a') + "\nnext\n";
  EXPECT_EQ(
      message_for_line_at(long_line),
      "invalid syntax: 'Parser failed at/after line/Position `" + std::string(100, 'a') + "`' ");
  // The accented letter takes bytes 100 and 101, so a cut at 100 would split it and the text ends
  // at 99.
  const std::string accented = std::string(99, 'a') + "\xC3\xA9\nnext\n";
  EXPECT_EQ(
      message_for_line_at(accented),
      "invalid syntax: 'Parser failed at/after line/Position `" + std::string(99, 'a') + "`' ");
}

TEST(GocadParseErrorReport, OtherKindsNameTheKindAndWantOfInputIsIncomplete) {
  kel_helper::tracing::ScopedCapture capture;
  EXPECT_EQ(display_text(report_parse_error(ParseStop::failed("x", FailureKind::Tag))),
            "invalid syntax: 'Parser with message Tag' ");
  EXPECT_EQ(display_text(report_parse_error(ParseStop::fatal("x\ny\n", FailureKind::Fail))),
            "invalid syntax: 'Parser with message Fail' ");
  // The reports above may have logged events of their own, so only those added after this count
  // are examined.
  const auto events_before = capture.events().size();
  EXPECT_EQ(report_parse_error(ParseStop::incomplete(3)),
            ParserError(parser_errors::IncompleteFile{}));
  for (std::size_t i = events_before; i < capture.events().size(); ++i) {
    EXPECT_NE(capture.events()[i].level, kel_helper::tracing::Level::error);
  }
}

}  // namespace
}  // namespace kel_parsers::gocad
