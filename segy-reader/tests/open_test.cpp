// Opening: layout variants, tape label detection, size checks and opening failures.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <kel_testing/fifo_wait.hpp>
#include <kel_testing/temporary_directory.hpp>

#include "open_bytes.hpp"
#include "segy/segy_file.hpp"
#include "segy_writer.hpp"

namespace segy {
namespace {

using testing::Bytes;
using testing::FileSpec;
using testing::open_bytes;

// Writes whole SEG-Y files from a FileSpec, opens them from memory, by path or by descriptor, and
// checks either the opened file or the exact error text. For the failure cases this helper turns a
// result into one string, "opened" or the message, so that both outcomes can be compared the same
// way. Many layout checks rest on data_start, the offset of a trace's first sample: 3600 bytes of
// fixed headers plus a 240-byte trace header give 3840, a tape label adds 128 and each extended
// header 3200.
std::string error_text(const SegyResult<SegyFile>& file) {
  return file.has_value() ? "opened" : file.error().message();
}

// The tuple holds, in order, little-endian, tape label, text encoding, number of extended headers
// and fixed trace length. The structured binding in the test and the lists in the instantiation
// must keep this order; two swapped bools would still compile.
class OpenLayouts : public ::testing::TestWithParam<
                        std::tuple<bool, bool, testing::TextEncoding, std::size_t, bool>> {};

TEST_P(OpenLayouts, ReadsHeadersIndexAndSamples) {
  const auto& [le, label, encoding, extended, fixed] = GetParam();
  FileSpec file_layout;
  file_layout.little_endian = le;
  file_layout.tape_label = label;
  file_layout.text_encoding = encoding;
  file_layout.text_header = "C 1 SURVEY KEL 42";
  for (std::size_t i = 0; i < extended; ++i) {
    file_layout.extended_headers.push_back("C EXTENDED " + std::to_string(i));
  }
  file_layout.fixed_length = fixed;
  // Six traces of five samples on a grid three wide. Trace i has 1000 + i and 2000 + i as
  // coordinates, and its samples start at i and rise by 0.25.
  file_layout.traces = testing::grid_traces(6, 5, 3);

  const auto file = open_bytes(testing::write_segy(file_layout));
  ASSERT_TRUE(file.has_value()) << file.error().message();
  EXPECT_EQ(file->tape_label().has_value(), label);
  if (label) {
    EXPECT_EQ(file->tape_label()->max_block_size, 32768u);
  }
  const auto lines = file->text_header_lines();
  ASSERT_EQ(lines.size(), 40u);
  // Lines are 80 characters long and keep their padding: 17 characters of text and 63 blanks.
  EXPECT_EQ(lines[0], "C 1 SURVEY KEL 42" + std::string(63, ' '));
  ASSERT_EQ(file->extended_headers().size(), extended);
  for (std::size_t i = 0; i < extended; ++i) {
    // The text is 12 characters long only while the index has one digit, which holds for the
    // counts of up to two used here.
    EXPECT_EQ(file->extended_headers()[i].substr(0, 12), "C EXTENDED " + std::to_string(i));
  }
  EXPECT_EQ(file->bin_header().binary_flag_direction_is_le, le);
  EXPECT_EQ(file->bin_header().no_samples, 5);
  EXPECT_EQ(file->bin_header().sample_interval, 4000);
  EXPECT_EQ(file->bin_header().fixed_length_trace_flag,
            fixed ? FixedLengthTraces::Yes : FixedLengthTraces::No);

  ASSERT_EQ(file->trace_count(), 6u);
  // data_start points at the samples, behind the trace's own 240-byte header. With a label and two
  // extended headers it is 3600 + 128 + 6400 + 240 = 10368.
  const std::uint64_t first = 3600 + (label ? 128 : 0) + 3200 * extended + 240;
  EXPECT_EQ(file->traces()[0].data_start, first);
  // Five samples of four bytes make 20, followed by the next trace header.
  EXPECT_EQ(file->traces()[1].data_start, first + 240 + 20);
  const Trace& last = *file->trace_by_lines(3, 2);
  // Addresses are compared, so both lookups must return the same entry of the index and not copies
  // of it.
  EXPECT_EQ(&last, file->trace(5));
  EXPECT_EQ(last.x_ensemble, 1005);
  EXPECT_EQ(last.y_ensemble, 2005);
  EXPECT_EQ(file->trace_data(last).value(), (std::vector<float>{5, 5.25f, 5.5f, 5.75f, 6}));
}

// Every combination runs, 2 * 2 * 2 * 3 * 2 = 48 files.
INSTANTIATE_TEST_SUITE_P(EveryLayout, OpenLayouts,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool(),
                                            ::testing::Values(testing::TextEncoding::Ascii,
                                                              testing::TextEncoding::Ebcdic),
                                            ::testing::Values(0u, 1u, 2u), ::testing::Bool()));

// The smallest useful file: one trace of four samples, 3600 + 240 + 16 = 3856 bytes in all.
FileSpec one_trace_file() {
  FileSpec file_layout;
  file_layout.traces = testing::grid_traces(1, 4, 1);
  return file_layout;
}

TEST(OpenTapeLabel, ByteZeroThatIsCMeansNoLabel) {
  // 0x43 is the letter C in ASCII and 0xC3 in EBCDIC. Either one at byte 0 starts a text header,
  // and this decides the matter even if byte 128 holds a C too.
  for (const std::uint8_t first : {std::uint8_t{0x43}, std::uint8_t{0xC3}}) {
    for (const std::uint8_t at_128 : {std::uint8_t{0x43}, std::uint8_t{0xC3}, std::uint8_t{0x20}}) {
      Bytes bytes = testing::write_segy(one_trace_file());
      bytes[0] = std::byte{first};
      bytes[128] = std::byte{at_128};
      const auto file = open_bytes(bytes);
      ASSERT_TRUE(file.has_value()) << file.error().message();
      EXPECT_FALSE(file->tape_label().has_value());
      EXPECT_EQ(file->traces()[0].data_start, 3840u);
    }
  }
}

TEST(OpenTapeLabel, LetterCAtByte128MovesEverythingBy128) {
  for (const auto encoding : {testing::TextEncoding::Ascii, testing::TextEncoding::Ebcdic}) {
    FileSpec file_layout = one_trace_file();
    // The label pushes the text header, and with it the leading C, to byte 128. The first samples
    // move from 3840 to 3968.
    file_layout.tape_label = true;
    file_layout.text_encoding = encoding;
    const auto file = open_bytes(testing::write_segy(file_layout));
    ASSERT_TRUE(file.has_value()) << file.error().message();
    EXPECT_TRUE(file->tape_label().has_value());
    EXPECT_EQ(file->traces()[0].data_start, 3968u);
  }
}

TEST(OpenTapeLabel, BlankPaddedBlockSizeMakesTheFileUnreadable) {
  FileSpec file_layout = one_trace_file();
  file_layout.tape_label = true;
  // The label is still recognised, but its block size does not parse. That error ends the opening;
  // the file is not read as if it had no label.
  file_layout.label_block_size = "     32768";
  EXPECT_EQ(error_text(open_bytes(testing::write_segy(file_layout))),
            "Invalid header: invalid digit found in string");
}

TEST(OpenSizes, NeedTheFixedHeadersOneTraceHeaderAndOneByte) {
  FileSpec file_layout = one_trace_file();
  Bytes bytes = testing::write_segy(file_layout);
  // Exactly the fixed headers and one trace header, with no sample data. One byte more is enough
  // to open, even though the trace's 16 bytes of samples are not all there.
  bytes.resize(3840);
  EXPECT_EQ(error_text(open_bytes(bytes)), "File is too short to be SEG-Y");
  bytes.resize(3841);
  EXPECT_EQ(error_text(open_bytes(bytes)), "opened");
  // With 128 bytes the last index is 127, so the look at byte 128 for a label would already run
  // past the end.
  bytes.resize(128);
  EXPECT_EQ(error_text(open_bytes(bytes)), "File is too short to be SEG-Y");
  EXPECT_EQ(error_text(open_bytes({})), "File is too short to be SEG-Y");

  // A label raises the minimum by its own 128 bytes: 3968 is too short here, although it would do
  // for a file without a label.
  file_layout.tape_label = true;
  bytes = testing::write_segy(file_layout);
  bytes.resize(3968);
  EXPECT_EQ(error_text(open_bytes(bytes)), "File is too short to be SEG-Y");
  bytes.resize(3969);
  EXPECT_EQ(error_text(open_bytes(bytes)), "opened");
}

TEST(OpenExtendedHeaders, CountsThatRunPastTheEndFail) {
  FileSpec file_layout = one_trace_file();
  // The count claims two headers while one is written. The file ends at 3600 + 3200 + 240 + 16 =
  // 7056, but two headers alone would reach to 10000.
  file_layout.extended_count = 2;
  file_layout.extended_headers = {"C EXT"};
  EXPECT_EQ(error_text(open_bytes(testing::write_segy(file_layout))),
            "Mapped file is too short to be a SEG-Y file, or too many Extended Text Headers are "
            "counted");
  // The largest 16-bit count, which stands for about 210 MB of headers, must end in the same kind
  // of error and not in a read beyond the file.
  file_layout.extended_count = 65535;
  EXPECT_TRUE(open_bytes(testing::write_segy(file_layout)).error().is<errors::SEGYTooShort>());
}

TEST(OpenExtendedHeaders, TwoHeadersPlaceTheFirstTraceAt10000) {
  for (const bool label : {false, true}) {
    FileSpec file_layout = one_trace_file();
    file_layout.tape_label = label;
    file_layout.extended_headers = {"C A", "C B"};
    const auto file = open_bytes(testing::write_segy(file_layout));
    ASSERT_TRUE(file.has_value());
    // Taking off the 240 bytes of the trace header gives the offset where the trace begins: 3600 +
    // 2 * 3200 = 10000, or 10128 with a label.
    EXPECT_EQ(file->traces()[0].data_start - 240, label ? 10128u : 10000u);
  }
}

TEST(OpenFiles, MissingFileFailsToMap) {
  const auto file = SegyFile::open("/nonexistent/segy/file.sgy", {});
  ASSERT_FALSE(file.has_value());
  EXPECT_TRUE(file.error().is<errors::MapFile>());
  EXPECT_EQ(file.error().message(), "Could not create file map: No such file or directory");
}

TEST(OpenFiles, DirectoryFailsToMap) {
  // On Linux a directory can be opened read-only without an error, so a failing open cannot be
  // relied on to refuse it.
  const auto file = SegyFile::open(std::filesystem::temp_directory_path(), {});
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().message(), "Could not create file map: Is a directory");
}

// A FIFO swapped in under the file's name must not hold the open until some writer comes.
TEST(OpenFiles, AFifoIsRefusedAtOnce) {
  auto folder = kel_testing::TemporaryDirectory::create("segy-fifo");
  ASSERT_TRUE(folder.has_value());
  const auto pipe = folder->path() / "pipe.sgy";
  ASSERT_TRUE(kel_testing::make_fifo(pipe));
  std::vector<std::string> errors;
  // Opening a FIFO for reading normally blocks until a writer appears. The time limit turns such a
  // hang into a failed check instead of a stalled test run.
  ASSERT_TRUE(kel_testing::ends_within(kel_testing::kFifoBound, {pipe}, [&] {
    for (const auto access : {FileAccess::MapOrRead, FileAccess::Read}) {
      errors.push_back(error_text(SegyFile::open(pipe, {}, access)));
    }
  }));
  const std::string refused = "Could not create file map: No such device";
  // Both access modes must give the same text, so the fallback to plain reads does not let a FIFO
  // in.
  EXPECT_EQ(errors, (std::vector<std::string>{refused, refused}));
}

// A caller that opened and checked the file itself hands over its descriptor; anything but a
// regular file is refused as by path.
TEST(OpenFiles, ADescriptorOfAnythingButARegularFileIsRefused) {
  auto folder = kel_testing::TemporaryDirectory::create("segy-descriptor");
  ASSERT_TRUE(folder.has_value());
  const auto pipe = folder->path() / "pipe.sgy";
  ASSERT_TRUE(kel_testing::make_fifo(pipe));
  for (const auto& [path, text] :
       {std::pair{pipe, "No such device"}, std::pair{folder->path(), "Is a directory"}}) {
    // O_NONBLOCK lets the test's own open of the FIFO return at once without a writer; otherwise
    // the test would hang before reaching the code it checks.
    const auto source =
        open_descriptor_source(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_FALSE(source.has_value()) << path;
    EXPECT_EQ(source.error().message(), std::string("Could not create file map: ") + text);
  }
  // -1 is what a failed open() returns, so a caller that passes it on unchecked gets an error
  // result.
  EXPECT_EQ(open_descriptor_source(-1).error().message(),
            "Could not create file map: Bad file descriptor");
}

TEST(OpenFiles, EmptyFileIsTooShort) {
  // A mapping of length zero is an error in mmap, yet the caller must see the message about the
  // size in both modes, not one about mapping.
  const testing::TempFile empty(Bytes{});
  for (const auto access : {FileAccess::MapOrRead, FileAccess::Read}) {
    EXPECT_EQ(error_text(SegyFile::open(empty.path(), {}, access)),
              "File is too short to be SEG-Y");
  }
}

TEST(OpenFiles, SettingsAreCheckedBeforeTheFileIsOpened) {
  SegySettings settings;
  // Both the settings and the path are bad. The settings error shows that the path has not been
  // tried yet.
  settings.set_step_by(0);
  EXPECT_EQ(error_text(SegyFile::open("/nonexistent/segy/file.sgy", settings)),
            "Error in settings: step_by must be at least 1");
}

TEST(OpenFiles, MappedReadDescriptorAndMemoryAccessAgree) {
  FileSpec file_layout;
  file_layout.traces = testing::grid_traces(12, 7, 4);
  const Bytes bytes = testing::write_segy(file_layout);
  const testing::TempFile temp(bytes);
  // The file opened from memory serves as the reference for the four ways of opening the same
  // bytes from disk.
  const auto memory = open_bytes(bytes);
  const auto by_descriptor = [&](FileAccess access) -> SegyResult<SegyFile> {
    auto source = open_descriptor_source(::open(temp.path().c_str(), O_RDONLY | O_CLOEXEC), access);
    if (!source) return std::unexpected(source.error());
    return SegyFile::open(std::move(*source), {});
  };
  for (const auto access : {FileAccess::MapOrRead, FileAccess::Read}) {
    const std::array<SegyResult<SegyFile>, 2> files = {SegyFile::open(temp.path(), {}, access),
                                                       by_descriptor(access)};
    for (const auto& file : files) {
      ASSERT_TRUE(file.has_value()) << file.error().message();
      EXPECT_EQ(file->file_length(), bytes.size());
      // Must stop the test on a mismatch, because the loop uses the same index for both files.
      ASSERT_EQ(file->trace_count(), memory->trace_count());
      for (std::size_t i = 0; i < file->trace_count(); ++i) {
        EXPECT_EQ(file->traces()[i], memory->traces()[i]);
        EXPECT_EQ(file->trace_data(file->traces()[i]).value(),
                  memory->trace_data(memory->traces()[i]).value());
        EXPECT_EQ(file->trace_header(file->traces()[i]).value(),
                  memory->trace_header(memory->traces()[i]).value());
      }
    }
  }
}

TEST(OpenFiles, PositionedReadsIndexFilesLargerThanOneReadWindow) {
  for (const bool fixed : {true, false}) {
    FileSpec file_layout;
    file_layout.fixed_length = fixed;
    // 240 + 97 * 4 = 628 bytes, and 3001 traces make 1884628 bytes.
    file_layout.traces = testing::grid_traces(3001, 97, 50);  // 628 bytes a trace, about 1.9 MB
    const testing::TempFile temp(testing::write_segy(file_layout));
    const auto file = SegyFile::open(temp.path(), {}, FileAccess::Read);
    ASSERT_TRUE(file.has_value()) << file.error().message();
    ASSERT_EQ(file->trace_count(), 3001u);
    // Every trace is checked, since an error where one read window ends and the next begins could
    // show up at a single index.
    for (std::size_t i = 0; i < 3001; ++i) {
      EXPECT_EQ(file->traces()[i].x_ensemble, static_cast<std::int32_t>(1000 + i));
    }
    // Sample 96 of trace 3000 is 3000 + 96 * 0.25 = 3024, the last value in the file.
    EXPECT_EQ(file->trace_data(file->traces()[3000]).value()[96], 3024.0f);
  }
}

TEST(OpenFiles, KeepsTheSettingsItWasOpenedWith) {
  SegySettings settings;
  // Values other than the defaults, so that a file which fell back to default settings would not
  // compare equal.
  settings.set_step_by(2);
  settings.set_origin(SegySettings::Triple{1, 2, 3});
  const auto file = open_bytes(testing::write_segy(one_trace_file()), settings);
  EXPECT_EQ(file->settings(), settings);
}

}  // namespace
}  // namespace segy
