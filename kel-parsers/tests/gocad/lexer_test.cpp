// Terminal symbols of the GOCAD grammar: words, keys, quotes, integers, floats, line ends.
#include "kel_parsers/gocad/lexer.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kel_parsers::gocad {
namespace {

// Checks the small parsers that the GOCAD grammar is built from, each on a short text. A
// successful parser gives a value and the unread rest; an error is incomplete, failed or fatal,
// and the last two carry a failure kind. The outcome helper turns this into one string for the
// tables, testing for incomplete first because that case has no kind to print. Incomplete means
// that more input could still change the answer, which matters when a record is cut by the end of
// a read.
template <typename T>
std::string outcome(const ParseResult<T>& result) {
  if (result) return "done";
  if (result.error().is_incomplete()) return "incomplete";
  return std::string(result.error().is_fatal() ? "fatal " : "failed ") +
         std::string(failure_kind_name(result.error().failure));
}

TEST(GocadWord, StopsAtUnicodeWhitespaceButNotAtAccentedLetters) {
  EXPECT_EQ(word("caf\xC3\xA9 x", false)->value, "caf\xC3\xA9");
  // The literal is split because "\xA0b" would be read as one longer hex escape, b being a hex
  // digit.
  EXPECT_EQ(word("a\xC2\xA0"
                 "b",
                 false)
                ->value,
            "a");  // no-break space
  EXPECT_EQ(word("a\xE3\x80\x80"
                 "b",
                 false)
                ->value,
            "a");  // ideographic space
  EXPECT_EQ(word("a{b", false)->value, "a");
  EXPECT_EQ(word("abc", false)->value, "abc");  // the end of the input ends it
  EXPECT_EQ(outcome(word("", false)), "failed IsNot");
  // A byte that is not valid UTF-8 fails the whole word; it does not end it after "ab".
  EXPECT_EQ(outcome(word("ab\xFF", false)), "failed IsNot");
  // The second argument allows an empty word, which fails with IsNot when it is false.
  EXPECT_EQ(word(" x", true)->value, "");
}

TEST(GocadKeyWord, KeepsSpacesAndStopsAtTabsAndColons) {
  EXPECT_EQ(key_word("solid color: 1")->value, "solid color");
  EXPECT_EQ(key_word("solid\tcolor: 1")->value, "solid");
  EXPECT_EQ(key_word(": x")->value, "");
}

TEST(GocadQuoted, SpansLinesAndIsIncompleteWithoutItsClose) {
  EXPECT_EQ(quoted("\"a\nb\" c")->value, "a\nb");
  // The closing quote may still come with later input, so this is not a failure.
  EXPECT_EQ(outcome(quoted("\"abc")), "incomplete");
  EXPECT_EQ(outcome(quoted("abc")), "failed Tag");
}

struct IntegerCase {
  std::string_view input;
  std::string outcome;
  std::int64_t value;
};

TEST(GocadInteger, ReadsSignedDecimalNumbersAfterBlanks) {
  // A blank must come first, so "7 " fails with Space, and " 12" waits because more digits could
  // follow. Signs and digits are taken together before conversion, so "7-3" fails and does not
  // stop at 7. 9223372036854775808 is one above the largest 64-bit value, while its negative is
  // exactly the smallest.
  const std::vector<IntegerCase> cases = {
      {" +7 ", "done", 7},
      {" -7 ", "done", -7},
      {"\t12\n", "done", 12},
      {" 7-3 ", "failed MapRes", 0},
      {" 9223372036854775808 ", "failed MapRes", 0},
      {" -9223372036854775808 ", "done", std::numeric_limits<std::int64_t>::min()},
      {" - ", "failed MapRes", 0},
      {"7 ", "failed Space", 0},
      {" 12", "incomplete", 0},
      {"", "incomplete", 0},
  };
  for (const auto& c : cases) {
    const auto result = integer(c.input);
    EXPECT_EQ(outcome(result), c.outcome) << c.input;
    if (result) {
      EXPECT_EQ(result->value, c.value) << c.input;
    }
  }
}

struct FloatCase {
  std::string_view input;
  std::string outcome;
  double value;
  std::string_view rest;
};

TEST(GocadFloat, CompleteFormReadsNumbersAndSpecialTexts) {
  // Here the end of the input ends the number. Three letters are enough for infinity, so "inflow"
  // leaves "low", but a sign before them is refused. An exponent without digits is fatal, so "2ex"
  // is not read as 2 with a rest. 1e999 overflows to infinity without an error.
  const std::vector<FloatCase> cases = {
      {"1.", "done", 1.0, ""},
      {".5", "done", 0.5, ""},
      {"-2e3", "done", -2000.0, ""},
      {"1E+2", "done", 100.0, ""},
      {"+7x", "done", 7.0, "x"},
      {"inflow", "done", INFINITY, "low"},
      {"infinity", "done", INFINITY, "inity"},
      {"-inf", "failed Float", 0, ""},
      {"word", "failed Float", 0, ""},
      {"2ex", "fatal Digit", 0, ""},
      {"2e", "fatal Digit", 0, ""},
      {"1e999", "done", INFINITY, ""},
  };
  for (const auto& c : cases) {
    const auto result = complete_float(c.input);
    EXPECT_EQ(outcome(result), c.outcome) << c.input;
    if (result) {
      EXPECT_EQ(result->value, c.value) << c.input;
      EXPECT_EQ(result->rest, c.rest) << c.input;
    }
  }
  // NaN is unequal to itself, so it cannot be a row of the table above.
  EXPECT_TRUE(std::isnan(complete_float("NaN")->value));
  EXPECT_TRUE(std::isnan(complete_float("nAn")->value));
}

TEST(GocadFloat, StreamingFormWaitsWhileTheNumberRunsToTheEnd) {
  // Even "1e5", a whole number as it stands, has to wait: a read may have cut it from "1e52".
  for (const std::string_view input : {"12", "1.", "1.5e", "1e-", "-", "", "in", "1e5"}) {
    EXPECT_EQ(outcome(streaming_float(input)), "incomplete") << input;
  }
  EXPECT_EQ(streaming_float("12 ")->value, 12.0);
  EXPECT_EQ(outcome(streaming_float("2ex")), "fatal Digit");
  EXPECT_EQ(outcome(streaming_float("x")), "failed Float");
}

TEST(GocadLineEnd, AcceptsLfAndCrLfAndWaitsOnALoneCrAtTheEnd) {
  EXPECT_EQ(outcome(line_end("\nx")), "done");
  EXPECT_EQ(line_end("\r\nx")->rest, "x");
  // The CR may be the first half of a CR LF that a read has split.
  EXPECT_EQ(outcome(line_end("\r")), "incomplete");
  EXPECT_EQ(outcome(line_end("")), "incomplete");
  EXPECT_EQ(outcome(line_end("\rx")), "failed CrLf");
  EXPECT_EQ(outcome(line_end("x")), "failed CrLf");
}

TEST(GocadRestOfLine, StopsBeforeTheLineEndAndRefusesALoneCr) {
  EXPECT_EQ(rest_of_line("ab c\r\n")->value, "ab c");
  EXPECT_EQ(outcome(rest_of_line("ab")), "incomplete");
  EXPECT_EQ(outcome(rest_of_line("ab\r")), "incomplete");
  EXPECT_EQ(outcome(rest_of_line("ab\rc\n")), "failed Tag");
}

TEST(GocadBlanks, OneOrMoreFailWithSpaceAndWaitAtTheEnd) {
  EXPECT_EQ(outcome(blanks1("x")), "failed Space");
  EXPECT_EQ(outcome(blanks1("  ")), "incomplete");
  EXPECT_EQ(outcome(whitespace1("x")), "failed MultiSpace");
  // Unlike blanks1, this one takes line feeds too and succeeds when it reaches the end of the
  // input.
  EXPECT_EQ(whitespace1(" \n\n")->rest, "");
}

TEST(FailureKinds, HaveTheirFixedNames) {
  // These names reach the user: import errors contain texts such as "Parser with message MapRes".
  // Renaming one changes those messages.
  const std::vector<std::pair<FailureKind, std::string_view>> names = {
      {FailureKind::Tag, "Tag"},
      {FailureKind::MapRes, "MapRes"},
      {FailureKind::IsNot, "IsNot"},
      {FailureKind::IsA, "IsA"},
      {FailureKind::HexDigit, "HexDigit"},
      {FailureKind::Space, "Space"},
      {FailureKind::MultiSpace, "MultiSpace"},
      {FailureKind::Char, "Char"},
      {FailureKind::CrLf, "CrLf"},
      {FailureKind::Digit, "Digit"},
      {FailureKind::Float, "Float"},
      {FailureKind::Many0, "Many0"},
      {FailureKind::Many1, "Many1"},
      {FailureKind::ManyMN, "ManyMN"},
      {FailureKind::SeparatedList, "SeparatedList"},
      {FailureKind::Fail, "Fail"},
  };
  for (const auto& [kind, name] : names) EXPECT_EQ(failure_kind_name(kind), name);
}

TEST(ParseOptionalInteger, AcceptsOnlyAWholeSignedNumber) {
  EXPECT_EQ(parse_optional_integer("+8"), 8);
  EXPECT_EQ(parse_optional_integer("-1"), -1);
  EXPECT_EQ(parse_optional_integer("8.0"), std::nullopt);
  // Unlike integer, this function skips no leading blank; the whole text has to be the number.
  EXPECT_EQ(parse_optional_integer(" 8"), std::nullopt);
  EXPECT_EQ(parse_optional_integer("four"), std::nullopt);
  EXPECT_EQ(parse_optional_integer(""), std::nullopt);
  EXPECT_EQ(parse_optional_integer("99999999999999999999"), std::nullopt);
}

TEST(FailureLines, GivesTheFailingLineAndTheNextOne) {
  const auto both = failure_lines("bad line\r\nnext line\nmore");
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->line, "bad line");
  EXPECT_EQ(both->next, "next line");
  // The next line needs its own line end as well, since without one it could still be cut short.
  EXPECT_FALSE(failure_lines("bad line\nnext line").has_value());
  EXPECT_FALSE(failure_lines("bad line\n").has_value());
  EXPECT_FALSE(failure_lines("bad line\rx\nnext\n").has_value());
  // A lone CR ends no line, so the next line has no line end either.
  EXPECT_FALSE(failure_lines("bad\nnext\rmore\n").has_value());
  EXPECT_FALSE(failure_lines("bad\nnext\r").has_value());
}

}  // namespace
}  // namespace kel_parsers::gocad
