/*
 * Fixes the texts, numbers and debug forms of the geometry errors and shows how ErrorReport
 * carries them. A typed error goes into a report, which gives back its text and, on request for
 * the right type, a pointer to the error itself. Plain messages and error types from elsewhere go
 * through the same report, and a report also remembers the place where it was raised.
 */
#include <gtest/gtest.h>

#include <string>

#include "kel_geometry/error.hpp"

namespace kel_geometry {
namespace {

using namespace geometry_errors;

// The number is the position of the case among the alternatives, so inserting a case in the middle
// shifts all later ones and fails here.
TEST(GeometryError, EveryCaseHasItsFixedTextAndCaseNumber) {
  struct Case {
    GeometryError error;
    std::size_t number;
    std::string text;
  };
  // Cases with fields show where each one lands: name "Well A" and id -42 become "Well A (-42)",
  // and a property name appears in quotes.
  const Case cases[] = {
      {PropertyTypeMissmatch{}, 0, "Missmatch between property type and values"},
      {StreamExhausted{}, 1, "Try to pull an already exhausted stream again"},
      {NotEnoughPointsForConcaveHull{}, 2,
       "Cannot calculate the concave hull for less than 3 vertices"},
      {PropertyNotFound{}, 3, "Desired property was not found"},
      {NamedPropertyNotFound{"depth"}, 4, "Property by the name of \"depth\" not found."},
      {BrokenConcaveHull{}, 5, "Was not able to calculate the geometry hull of this object."},
      {NoPartsForCollection{"Well A", -42}, 6,
       "At least one tile is required to create the collection from parts for geometry "
       "\"Well A (-42)\"."},
      {EmptyCollection{}, 7, "The collection is empty."},
      {InvalidRegionFlags{}, 8, "Voxet Region Flags data is corrupt."},
      {InvalidGridOrientation{}, 9, "Parallel vectors are not valid to describe a Grid."},
      {InvalidSGrid{"no nodes"}, 10, "Invalid SGrid: no nodes"},
      {InvalidSGridPropertyOutputType{}, 11,
       "It is currently not possible to create this output for point-based properties."},
      {InvalidElevationGrid{"2 layers"}, 12, "Voxet is not a valid elevation grid (2 layers)"},
      {InvalidHex{"#12"}, 13, "Invalid hex code: #12"},
      {InvalidGeologicalProfile{7, "too short"}, 14,
       "Invalid geological profile line 7: too short"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.case_number(), c.number);
    EXPECT_EQ(display_text(c.error), c.text);
    // Wrapping must change neither text nor content, so the report is compared with both.
    const ErrorReport report(c.error);
    EXPECT_EQ(report.text(), c.text);
    // An assertion rather than an expectation, because the next line dereferences the pointer.
    ASSERT_NE(report.error_as<GeometryError>(), nullptr);
    EXPECT_EQ(*report.error_as<GeometryError>(), c.error);
  }
}

// A case without fields prints as its bare name; otherwise the fields follow by name, with strings
// in quotes and numbers without.
TEST(GeometryError, DebugTextShowsTheCaseNameAndItsFields) {
  EXPECT_EQ(debug_text(GeometryError(PropertyTypeMissmatch{})), "PropertyTypeMissmatch");
  EXPECT_EQ(debug_text(GeometryError(InvalidGeologicalProfile{3, "x"})),
            "InvalidGeologicalProfile { line_idx: 3, msg: \"x\" }");
  EXPECT_EQ(debug_text(GeometryError(NoPartsForCollection{"a", 1})),
            "NoPartsForCollection { feature_name: \"a\", feature_id: 1 }");
}

// Stands in for an error type unrelated to GeometryError. Its display_text overload lies in the
// same namespace as the type, so argument-dependent lookup can find it, and it supplies the text
// of the report.
struct ReaderFault {
  int line;
};
std::string display_text(const ReaderFault& fault) {
  return "broken line " + std::to_string(fault.line);
}

// error_as answers null both for a plain message and for a typed error of another type, so a null
// result alone does not mean that the report is a message; is_message tells the two apart.
TEST(ErrorReport, HoldsAMessageAGeometryErrorOrAnotherTypedError) {
  const auto message = ErrorReport::message("plain words");
  EXPECT_TRUE(message.is_message());
  EXPECT_EQ(message.text(), "plain words");
  EXPECT_EQ(message.error_as<GeometryError>(), nullptr);

  const auto wrapped = ErrorReport::wrap(ReaderFault{12});
  EXPECT_FALSE(wrapped.is_message());
  EXPECT_EQ(wrapped.text(), "broken line 12");
  ASSERT_NE(wrapped.error_as<ReaderFault>(), nullptr);
  EXPECT_EQ(wrapped.error_as<ReaderFault>()->line, 12);
  EXPECT_EQ(wrapped.error_as<GeometryError>(), nullptr);
}

TEST(ErrorReport, RecordsWhereItWasRaised) {
  const auto report = ErrorReport::message("here");
  // Only the end of the path is certain, as the directory in front depends on how the build names
  // the file; hence a search and not a comparison.
  EXPECT_NE(std::string(report.where().file_name()).find("errors_test.cpp"), std::string::npos);
  // The debug text puts the place after the message, in parentheses; the search stops before the
  // part that changes when lines move.
  EXPECT_NE(debug_text(report).find("here (at "), std::string::npos);
}

}  // namespace
}  // namespace kel_geometry
