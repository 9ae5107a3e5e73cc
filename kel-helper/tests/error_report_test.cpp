/*
 * Builds reports from two local fault types, a system error and a plain message, then reads them
 * back as text, as typed errors and as a chain of causes. A report made from an error hands that
 * error back only under its own type. Wrapping a report in a message makes the first report the
 * cause of a new one.
 */
#include "kel_helper/error_report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kel_helper {
namespace {

struct DiskFault {
  int sector;
};
std::string display_text(const DiskFault& fault) {
  return "bad sector " + std::to_string(fault.sector);
}
std::string debug_text(const DiskFault& fault) {
  return "DiskFault { sector: " + std::to_string(fault.sector) + " }";
}

// Has no debug_text overload, so its report's debug form falls back to the display text.
struct QuietFault {};
std::string display_text(const QuietFault&) {
  return "quiet";
}

TEST(ErrorReport, ShowsTheCarriedErrorsTextAndKeepsTheErrorTyped) {
  const ErrorReport report(DiskFault{7});
  EXPECT_EQ(report.text(), "bad sector 7");
  ASSERT_NE(report.error_as<DiskFault>(), nullptr);
  EXPECT_EQ(report.error_as<DiskFault>()->sector, 7);
  EXPECT_EQ(report.error_as<QuietFault>(), nullptr);
  EXPECT_FALSE(report.is_message());
  EXPECT_EQ(report.cause(), nullptr);
  EXPECT_TRUE(debug_text(report).starts_with("DiskFault { sector: 7 } (at "));
  EXPECT_TRUE(debug_text(ErrorReport(QuietFault{})).starts_with("quiet (at "));
}

TEST(ErrorReport, AMessageWrapShowsOnlyTheMessageAndKeepsTheReportAsItsCause) {
  auto inner = ErrorReport(OsError{std::make_error_code(std::errc::no_such_file_or_directory)});
  const auto outer = std::move(inner).wrap_with_message("Could not read certificate: a.pem");
  EXPECT_EQ(outer.text(), "Could not read certificate: a.pem");
  EXPECT_TRUE(outer.is_message());
  ASSERT_NE(outer.cause(), nullptr);
  ASSERT_NE(outer.cause()->error_as<OsError>(), nullptr);
  // The chain runs from the outermost message to the innermost cause.
  EXPECT_EQ(outer.chain(), (std::vector<std::string>{"Could not read certificate: a.pem",
                                                     "No such file or directory (os error 2)"}));
  const auto debug = debug_text(outer);
  // One brace closes Os before the location, so that location is the inner report's, still inside
  // the outer Error.
  EXPECT_TRUE(debug.starts_with(
      "Error { msg: \"Could not read certificate: a.pem\", source: Os { code: 2, message: \"No "
      "such file or directory\" } (at "))
      << debug;
}

TEST(ErrorReport, RecordsWhereItWasRaised) {
  // The report must be raised on the very next line; a line put between them breaks the check.
  const auto line = std::source_location::current().line() + 1;
  const auto report = ErrorReport::message("here");
  EXPECT_TRUE(std::string(report.where().file_name()).ends_with("error_report_test.cpp"));
  EXPECT_EQ(report.where().line(), line);
}

}  // namespace
}  // namespace kel_helper
