// Revision-2 files whose traces carry additional 240-byte headers between their trace header
// and their samples: the walks step over them, and counts that cannot be followed are refused.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <tuple>

#include "open_bytes.hpp"
#include "segy/segy_file.hpp"
#include "segy_writer.hpp"

namespace segy {
namespace {

using testing::Bytes;
using testing::FileSpec;
using testing::open_bytes;

// Each test describes a file in a FileSpec, lets write_segy turn it into bytes, overwrites or cuts
// some of them where the case needs it, and opens the result. revision_2_file gives the common
// layout, and expect_traces_as_written compares what was read with the known content of the grid.
// A walk that misjudges the headers in front of the samples therefore shows up as wrong
// coordinates or samples, not just as a wrong count. Refusals are checked by error kind or by
// their full message.
constexpr std::size_t kTraces = 6;
constexpr std::size_t kSamples = 5;
// Binary-header bytes 306 to 309, counted from the start of a file without label.
constexpr std::size_t kAdditionalCountInFile = 3200 + 306;

using Revision = std::array<std::uint8_t, 2>;
constexpr Revision kRevision20 = {2, 0};
constexpr Revision kRevision21 = {2, 1};

// `additional` goes into the layout as given, negative numbers included, which the refusal cases
// rely on.
FileSpec revision_2_file(std::int32_t additional, bool fixed, bool little_endian,
                         Revision revision = kRevision20) {
  FileSpec file_layout;
  file_layout.revision = revision;
  // Revision 2.1 puts the survey type beside a two-byte count; 2.0 files leave it out.
  if (revision == kRevision21) file_layout.survey_type = 1;
  file_layout.little_endian = little_endian;
  file_layout.fixed_length = fixed;
  file_layout.format = SampleFormatCode::Float32;
  file_layout.additional_trace_headers = additional;
  // The 3 is the number of crosslines per inline; expect_traces_as_written divides by the same
  // number, so the two have to change together.
  file_layout.traces = testing::grid_traces(kTraces, kSamples, 3);
  return file_layout;
}

// What the writer put into trace t: sample k is t + k / 4, x is 1000 + t and y is 2000 + t, on
// a grid of three crosslines per inline.
void expect_traces_as_written(const SegyFile& file) {
  // Guards the indexing below. A failed ASSERT leaves only this function, and the calling test
  // continues.
  ASSERT_EQ(file.trace_count(), kTraces);
  for (std::size_t t = 0; t < kTraces; ++t) {
    SCOPED_TRACE(t);
    const Trace& trace = file.traces()[t];
    EXPECT_EQ(trace.x_ensemble, static_cast<std::int32_t>(1000 + t));
    EXPECT_EQ(trace.y_ensemble, static_cast<std::int32_t>(2000 + t));
    // Line numbers start at 1 and the crossline runs fastest: trace 4 has inline 4 / 3 + 1 = 2 and
    // crossline 4 % 3 + 1 = 2.
    EXPECT_EQ(trace.inline_no, static_cast<std::int32_t>(t / 3 + 1));
    EXPECT_EQ(trace.crossline_no, static_cast<std::int32_t>(t % 3 + 1));
    EXPECT_EQ(trace.no_samples, kSamples);
    std::vector<float> expected;
    for (std::size_t k = 0; k < kSamples; ++k) {
      // Quarters are exact in binary, so the samples can be compared with plain equality. Trace 2
      // holds 2, 2.25, 2.5, 2.75 and 3.
      expected.push_back(static_cast<float>(t) + static_cast<float>(k) / 4);
    }
    EXPECT_EQ(file.trace_data(trace).value(), expected);
    // Parses the header again from the file, which checks the position of the header apart from
    // the index built on opening.
    const auto header = file.trace_header(trace);
    ASSERT_TRUE(header.has_value()) << header.error().message();
    EXPECT_EQ(header->trace_sequence_in_file, static_cast<std::int32_t>(t + 1));
    EXPECT_EQ(header->x_ensemble, static_cast<std::int32_t>(1000 + t));
  }
}

// The parameters are the additional headers per trace, fixed trace length, little-endian byte
// order and the revision.
class AdditionalTraceHeaders
    : public ::testing::TestWithParam<std::tuple<std::int32_t, bool, bool, Revision>> {};

TEST_P(AdditionalTraceHeaders, AreSteppedOverInEveryTrace) {
  const auto [additional, fixed, little_endian, revision] = GetParam();
  const FileSpec file_layout = revision_2_file(additional, fixed, little_endian, revision);
  // With two additional headers the size must be 3600 + 6 × (240 × 3 + 4 × 5) = 8040 bytes.
  const Bytes bytes = testing::write_segy(file_layout);
  // The file ends with the last sample of the last trace: nothing of it is missing.
  ASSERT_EQ(bytes.size(), 3600 + kTraces * (240 * (1 + additional) + 4 * kSamples));

  const auto file = open_bytes(bytes);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  EXPECT_EQ(file->bin_header().additional_trace_headers, static_cast<std::uint32_t>(additional));
  expect_traces_as_written(*file);

  // The same through positioned reads.
  const testing::TempFile on_disk(bytes);
  // The temporary file is declared before the reader, so it is destroyed after it.
  const auto read = SegyFile::open(on_disk.path(), {}, FileAccess::Read);
  ASSERT_TRUE(read.has_value()) << read.error().message();
  expect_traces_as_written(*read);
}

// Gives 3 × 2 × 2 × 2 = 24 cases; the count of 0 covers revision-2 files without additional
// headers.
INSTANTIATE_TEST_SUITE_P(ZeroOneTwoFixedVariableBothByteOrdersRevisions20And21,
                         AdditionalTraceHeaders,
                         ::testing::Combine(::testing::Values(0, 1, 2), ::testing::Bool(),
                                            ::testing::Bool(),
                                            ::testing::Values(kRevision20, kRevision21)));

// The parameters are fixed trace length and little-endian byte order; the text encoding is looped
// over inside the test.
class VariableExtendedHeaderCount : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

// A count of -1: the extended headers run up to the one that holds the end stanza, as revision
// 2.1 writers put it, in the header's own encoding.
TEST_P(VariableExtendedHeaderCount, RunsUpToAndIncludingTheEndStanza) {
  const auto [fixed, little_endian] = GetParam();
  for (const auto encoding : {testing::TextEncoding::Ascii, testing::TextEncoding::Ebcdic}) {
    SCOPED_TRACE(encoding == testing::TextEncoding::Ascii ? "ASCII" : "EBCDIC");
    FileSpec file_layout = revision_2_file(1, fixed, little_endian, kRevision21);
    file_layout.text_encoding = encoding;
    file_layout.extended_headers = {"((SEG: Survey Description))", "((SEG: EndText))"};
    // As a signed 16-bit number, 0xFFFF is -1.
    file_layout.extended_count = 0xFFFF;
    const Bytes bytes = testing::write_segy(file_layout);
    const auto file = open_bytes(bytes);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    ASSERT_EQ(file->extended_headers().size(), 2u);
    // The stanza is 16 characters long; what follows it in the header is not compared.
    EXPECT_EQ(file->extended_headers()[1].substr(0, 16), "((SEG: EndText))");
    // Two extended headers of 3200 bytes follow the first 3600, then the trace's own header and
    // one additional one: 3600 + 6400 + 480 = 10480.
    EXPECT_EQ(file->traces()[0].data_start, 3600u + 2 * 3200 + 2 * 240);
    expect_traces_as_written(*file);

    // Without the stanza, the headers would run into the traces: refused as for a count that
    // runs past the end of the file.
    file_layout.extended_headers[1] = "C 2 END OF EXTENDED HEADERS";
    const auto unended = open_bytes(testing::write_segy(file_layout));
    ASSERT_FALSE(unended.has_value());
    // Checks the kind of error only, since the message is fixed in the error tests.
    EXPECT_TRUE(unended.error().is<errors::SEGYTooShort>()) << unended.error().message();
  }
}

INSTANTIATE_TEST_SUITE_P(FixedVariableBothByteOrders, VariableExtendedHeaderCount,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

TEST(AdditionalTraceHeaderCount, BeforeRevisionTwoTheBytesAreNotRead) {
  FileSpec file_layout = revision_2_file(0, true, false);
  file_layout.revision = {1, 0};
  Bytes bytes = testing::write_segy(file_layout);
  // The writer is told of no additional headers and the 7 is put in afterwards, so the traces
  // themselves have none. A reader that believed it would look for the samples 7 × 240 = 1680
  // bytes too late.
  testing::put<std::int32_t>(bytes, kAdditionalCountInFile, 7, false);
  const auto file = open_bytes(bytes);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  EXPECT_EQ(file->bin_header().additional_trace_headers, 0u);
  expect_traces_as_written(*file);
}

TEST(AdditionalTraceHeaderCount, ALittleEndianRevisionWrittenAsOneNumberCounts) {
  FileSpec file_layout = revision_2_file(1, false, true);
  file_layout.revision = {0, 2};  // 0x0200 least significant byte first
  const auto file = open_bytes(testing::write_segy(file_layout));
  ASSERT_TRUE(file.has_value()) << file.error().message();
  // Taken as a major and a minor byte, the pair would give major revision 0. The check of the
  // traces then shows that the additional header is stepped over as well.
  EXPECT_EQ(file->bin_header().major_revision(), 2);
  expect_traces_as_written(*file);
}

TEST(AdditionalTraceHeaderCount, ATraceThatGivesNoOwnCountHasTheFilesCount) {
  FileSpec file_layout = revision_2_file(2, true, false);
  // A trace's own count of 0 means that it states none. It must not be taken as a contradiction of
  // the 2 in the binary header.
  for (auto& trace : file_layout.traces) trace.own_additional_headers = 0;
  const auto file = open_bytes(testing::write_segy(file_layout));
  ASSERT_TRUE(file.has_value()) << file.error().message();
  expect_traces_as_written(*file);
}

TEST(AdditionalTraceHeaderCount, CountsThatCannotBeFollowedAreRefused) {
  // Filled by position, so the members with defaults stand where a case can leave them out:
  // `declared` and `revision` come last.
  struct Case {
    std::string label;
    std::int32_t additional;
    bool fixed;
    // Empty leaves the third trace as revision_2_file made it.
    std::optional<std::uint16_t> third_trace_own_count;
    std::size_t cut = 0;
    std::string message;
    // Written over the count after the file was written with `additional` headers per trace.
    std::optional<std::int32_t> declared = std::nullopt;
    Revision revision = kRevision20;
  };
  const Case cases[] = {
      {"varying, fixed length", 2, true, 1, 0,
       "Invalid header: trace no. 3 has 1 additional trace headers, but the binary header "
       "declares 2; traces with differing numbers of trace headers cannot be read"},
      {"varying, variable length", 1, false, 3, 0,
       "Invalid header: trace no. 3 has 3 additional trace headers, but the binary header "
       "declares 1; traces with differing numbers of trace headers cannot be read"},
      {"negative", -1, true, std::nullopt, 0,
       "Invalid header: the binary header declares a negative number (-1) of additional trace "
       "headers"},
      {"more than the file holds", 0, false, std::nullopt, 0,
       "Invalid header: the binary header declares 100000 additional trace headers per trace, "
       "more than the file holds",
       100000},
      // The last trace cut inside its second additional header.
      {"last trace cut in its headers", 2, false, std::nullopt, 4 * kSamples + 100,
       "Last trace incomplete: File may be corrupt."},
      {"2.1, varying", 1, true, 2, 0,
       "Invalid header: trace no. 3 has 2 additional trace headers, but the binary header "
       "declares 1; traces with differing numbers of trace headers cannot be read",
       std::nullopt, kRevision21},
      {"2.1, negative", -2, false, std::nullopt, 0,
       "Invalid header: the binary header declares a negative number (-2) of additional trace "
       "headers",
       std::nullopt, kRevision21},
      {"2.1, more than the file holds", 1, false, std::nullopt, 0,
       "Invalid header: the binary header declares 30000 additional trace headers per trace, "
       "more than the file holds",
       30000, kRevision21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    FileSpec file_layout = revision_2_file(c.additional, c.fixed, false, c.revision);
    // Index 2 is the trace that the messages call no. 3, as they count from 1.
    file_layout.traces[2].own_additional_headers = c.third_trace_own_count;
    Bytes bytes = testing::write_segy(file_layout);
    // In revision 2.1 the count has two bytes, with the survey type beside it, so a four-byte
    // write would run over its neighbour. This is also why that case declares 30000, which fits 16
    // signed bits, and not 100000.
    if (c.declared && c.revision == kRevision21) {
      testing::put<std::int16_t>(bytes, kAdditionalCountInFile,
                                 static_cast<std::int16_t>(*c.declared), false);
    } else if (c.declared) {
      testing::put<std::int32_t>(bytes, kAdditionalCountInFile, *c.declared, false);
    }
    // A cut of 4 × 5 + 100 = 120 bytes takes the last trace's 20 sample bytes and 100 bytes of the
    // header before them. A cut of 0 changes nothing.
    bytes.resize(bytes.size() - c.cut);
    const auto file = open_bytes(bytes);
    ASSERT_FALSE(file.has_value());
    EXPECT_EQ(file.error().message(), c.message);
  }
}

// The same cut is refused in the table above for traces of variable length. With fixed length the
// broken trace is dropped and the five whole ones remain.
TEST(AdditionalTraceHeaderCount, AFixedLengthFileIgnoresATrailingTraceCutInItsHeaders) {
  Bytes bytes = testing::write_segy(revision_2_file(2, true, false));
  bytes.resize(bytes.size() - 4 * kSamples - 100);
  const auto file = open_bytes(bytes);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  EXPECT_EQ(file->trace_count(), kTraces - 1);
}

}  // namespace
}  // namespace segy
