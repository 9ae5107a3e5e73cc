// Display texts of every SegyError kind.
#include "segy/error.hpp"

#include <gtest/gtest.h>

namespace segy {
namespace {

// Compares the message of SegyError values with texts written out in full, then checks the
// underlying error that some kinds hand on. A changed wording in the library therefore has to be
// changed here too. The table pairs one error with its text per row, and two further tests take
// FloatConversion through numbers that are awkward to print. The last test covers io_source and
// json_source, which are empty for a kind that wraps nothing.
TEST(SegyError, ShowsTheDisplayTextOfEveryKind) {
  // The rows with an error code expect the system's own text, here the wording used on Linux;
  // another platform may word it differently.
  const std::pair<SegyError, std::string> cases[] = {
      {errors::TryFromSlice{}, "could not convert slice to array"},
      {errors::TryFromUtf8{"invalid utf-8 sequence of 1 bytes from index 2"},
       "invalid utf-8 sequence of 1 bytes from index 2"},
      {errors::StdIoError{std::make_error_code(std::errc::io_error)}, "Input/output error"},
      {errors::BinHeaderLength{399}, "Binary header length should be 400 but is 399"},
      {errors::SEGYSettingsError{"bad"}, "Error in settings: bad"},
      {errors::FileTooShort{}, "File is too short to be SEG-Y"},
      {errors::FloatConversion{3.0e9f, SampleFormatCode::Float32},
       "Could not convert 3000000000 to Float32."},
      {errors::FloatConversion{1234.7f, SampleFormatCode::IbmFloat32},
       "Could not convert 1234.7 to IbmFloat32."},
      {errors::IncompleteTrace{}, "Last trace incomplete: File may be corrupt."},
      {errors::TraceNotFound{7}, "Trace  no. 7 not found."},
      {errors::TracePointOutOfBounds{50},
       "Error getting trace: Idx (50) trace point is out of bounds."},
      {errors::SEGYTooShort{},
       "Mapped file is too short to be a SEG-Y file, or too many Extended Text Headers are "
       "counted"},
      {errors::ShortSEGY{100, 200},
       "Error getting trace: SEG-Y Mapping is too short (is 100-bytes, needs to be 200-bytes)"},
      {errors::TraceDivisibility{10, 4, SampleFormatCode::IbmFloat32},
       "Error getting trace: data binary length (10) not divisible by datum length (4-bit "
       "(IbmFloat32))"},
      {errors::TraceHeaderLength{239}, "Trace header length should be 240 but is 239"},
      {errors::BitConversionError{"FixPoint32 are obsolete."},
       "Bit conversion failed: FixPoint32 are obsolete."},
      {errors::InvalidHeader{"invalid digit found in string"},
       "Invalid header: invalid digit found in string"},
      {errors::LongDataVector{70000}, "Data vector has 70000 points, but max length is 65535."},
      {errors::BadDataVector{10, 20, 30},
       "Data length is 10, but was declared as 20 (binary header) or 30 (trace header)."},
      {errors::ParseEnum{"SampleFormatCode", 13},
       "Could not parse source (13) to SampleFormatCode."},
      {errors::MapFile{std::make_error_code(std::errc::no_such_file_or_directory)},
       "Could not create file map: No such file or directory"},
      {errors::SerdeError{"json failed"}, "json failed"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.message(), text);
}

TEST(SegyError, FloatConversionShowsValuesPositionally) {
  // Numbers are expected without an exponent, in the fewest digits that still identify the float,
  // filled up with zeros. Floats near 2147483904 lie 256 apart, so 2147484000, only 96 away,
  // already names the same one. Negative zero keeps its sign.
  const std::pair<float, std::string> cases[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},
      {0.5f, "0.5"},
      {1e-7f, "0.0000001"},
      {-2147483904.0f, "-2147484000"},
      {3.4028235e38f, "340282350000000000000000000000000000000"},
  };
  // The pairs hold only the number; the sentence around it is added here.
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(SegyError(errors::FloatConversion{value, SampleFormatCode::Float32}).message(),
              "Could not convert " + text + " to Float32.");
  }
}

TEST(SegyError, FloatConversionShowsNonFiniteValues) {
  // NaN and infinity have no digits to show, so their spelling is pinned down separately.
  EXPECT_EQ(SegyError(errors::FloatConversion{std::numeric_limits<float>::quiet_NaN(),
                                              SampleFormatCode::Float32})
                .message(),
            "Could not convert NaN to Float32.");
  EXPECT_EQ(SegyError(errors::FloatConversion{-std::numeric_limits<float>::infinity(),
                                              SampleFormatCode::Float32})
                .message(),
            "Could not convert -inf to Float32.");
}

TEST(SegyError, ReportsItsSource) {
  const auto io = std::make_error_code(std::errc::io_error);
  // An empty optional never equals a value, so these lines check both that a source is present and
  // that it is the right one.
  EXPECT_EQ(SegyError(errors::StdIoError{io}).io_source(), io);
  EXPECT_EQ(SegyError(errors::MapFile{io}).io_source(), io);
  // SerdeError keeps only the text of the JSON error, so its source is compared as a string.
  EXPECT_EQ(SegyError(errors::SerdeError{"x"}).json_source(), "x");
  // A kind without an underlying error has to give an empty optional in both methods, not a
  // default error code or an empty text.
  EXPECT_FALSE(SegyError(errors::FileTooShort{}).io_source().has_value());
  EXPECT_FALSE(SegyError(errors::FileTooShort{}).json_source().has_value());
}

}  // namespace
}  // namespace segy
