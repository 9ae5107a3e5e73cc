// The display texts of ParserError, exactly as the user reads them.
#include "kel_parsers/lib/parser_error.hpp"

#include <gtest/gtest.h>

#include "kel_parsers/lib/io_error.hpp"

namespace kel_parsers {
namespace {

using namespace parser_errors;

// The position of a case in the list is part of the expectation, since the loop compares it with
// case_number().
struct DisplayCase {
  ParserError error;
  std::string text;
};

TEST(ParserError, DisplaysEveryCaseWithItsFixedText) {
  // Keep the list in the order of the case numbers: IncompleteFile stands fourth and must
  // therefore report 3. A case inserted in the wrong place fails the number check even when its
  // text is right.
  const std::vector<DisplayCase> cases = {
      {InvalidSyntax{"abc"}, "invalid syntax: 'abc' "},
      {InvalidFile{"/x/a.ts not found"}, "invalid file : '/x/a.ts not found'"},
      {InvalidGeometry{"SEGY 2D", "no traces"},
       "File (type: SEGY 2D) cannot be parsed into a valid geometry: no traces."},
      {IncompleteFile{}, "The ifle is incomplete"},
      {VoxetNotOrthogonal{},
       "Voxet axes are not orthogonal! Non-Orthogonal Voxets are not supported currently."},
      {OneDimensionalVoxet{}, "One dimensional grids are not yet supported."},
      {BrokenGSurf{"W"}, "GSurf is broken: W"},
      {IncompatibleProperties{"x"}, "Incompatible properties: x"},
      {IncompatibleZAxis{"ms"},
       "Z-axis type is incompatible with geometry, parsing options or feature class: ms."},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(display_text(cases[i].error), cases[i].text);
    EXPECT_EQ(cases[i].error.case_number(), i);
  }
}

TEST(ParserError, DebugFormNamesTheCaseAndItsFields) {
  // Fields are printed by name with their strings in quotes, while a case without fields is just
  // its bare name.
  EXPECT_EQ(debug_text(InvalidGeometry{"a", "b"}), R"(InvalidGeometry { f_type: "a", msg: "b" })");
  EXPECT_EQ(debug_text(IncompleteFile{}), "IncompleteFile");
}

TEST(ParserError, TravelsInAReportWithItsTextAndType) {
  const auto report = report_from_parser_error(IncompleteFile{});
  EXPECT_EQ(report.text(), "The ifle is incomplete");
  // The typed pointer is null when the report carries another type, so it is checked before the
  // next line dereferences it.
  ASSERT_NE(report.error_as<ParserError>(), nullptr);
  EXPECT_EQ(*report.error_as<ParserError>(), ParserError(IncompleteFile{}));
}

TEST(IoError, ShowsTheSystemTextAndCode) {
  // The number in the text is the errno value itself, and ENOENT is 2 on Linux.
  const auto report = io_error_report(ENOENT);
  EXPECT_EQ(report.text(), "No such file or directory (os error 2)");
  EXPECT_NE(report.error_as<IoError>(), nullptr);
}

}  // namespace
}  // namespace kel_parsers
