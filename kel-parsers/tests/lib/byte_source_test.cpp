// Byte sources and the opening of a reader's file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kel_parsers/lib/buffered_file.hpp"
#include "kel_parsers/lib/parser_error.hpp"

namespace kel_parsers {
namespace {

// Views the text without copying it, so the text must outlive any source built on the result.
std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

// Gathers pieces until a read yields zero bytes, so `piece` must be above zero. A failed read is
// recorded as a test failure and ends the loop too, returning what was read so far.
std::string read_all(ByteSource& source, std::size_t piece) {
  std::string out;
  std::vector<std::byte> buffer(piece);
  while (true) {
    const auto got = source.read(buffer);
    EXPECT_TRUE(got.has_value());
    if (!got || *got == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), *got);
  }
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folders.
    folder_ = std::filesystem::temp_directory_path() /
              ("kel_lib_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder_);
  }
  // Runs even when an ASSERT leaves the test body early.
  void TearDown() override { std::filesystem::remove_all(folder_); }
  void write(const std::string& name, std::string_view text) {
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // a test opens the file.
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::filesystem::path folder_;
};

TEST(LimitedSource, DeliversAtMostItsAllowance) {
  SpanSource inner(bytes_of("0123456789abcdef"));
  LimitedSource limited(inner, 10);
  // Pieces of 4 do not divide the allowance of 10, so the last read has to be cut to the 2 bytes
  // left.
  EXPECT_EQ(read_all(limited, 4), "0123456789");
  EXPECT_EQ(limited.remaining(), 0u);
}

TEST(SpanSource, SeeksAndReadsFromThere) {
  SpanSource source(bytes_of("hello world"));
  ASSERT_TRUE(source.seek(6).has_value());
  EXPECT_EQ(read_all(source, 3), "world");
  // Seeking beyond the 11 bytes succeeds; it is the next read that reports the end.
  ASSERT_TRUE(source.seek(100).has_value());
  EXPECT_EQ(read_all(source, 3), "");
}

TEST(AppendRead, TakesAtMostWhatItIsAskedForWhetherTheTextMustGrowOrNot) {
  const std::string input(100, 'y');
  for (const std::size_t kept : {0, 15, 16, 1000, 4096}) {
    SpanSource source(bytes_of(input));
    std::string text(kept, 'k');
    // Asks for no spare capacity, so that appending 14 bytes usually has to grow the text.
    text.shrink_to_fit();
    const auto got = append_read(source, text, 14);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, 14u) << kept;
    EXPECT_EQ(text, std::string(kept, 'k') + std::string(14, 'y')) << kept;
  }
}

using OpenBufferedFile = TempFolder;

TEST_F(OpenBufferedFile, ReadsTheWholeFileInSmallAndLargePieces) {
  std::string text(20000, 'x');
  // As 8192 is no multiple of 26, a block of that size lost or repeated would shift the letters
  // and show.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  write("data.bin", text);
  for (const std::size_t piece : {std::size_t{7}, std::size_t{8192}, std::size_t{30000}}) {
    auto file = open_buffered_file(folder_, "data.bin");
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(read_all(*file, piece), text);
  }
  auto file = open_buffered_file(folder_, "data.bin");
  // Leaves the last 10 bytes, again no multiple of the piece.
  ASSERT_TRUE(file->seek(19990).has_value());
  EXPECT_EQ(read_all(*file, 3), text.substr(19990));
}

TEST_F(OpenBufferedFile, AMissingPathIsNotFound) {
  const auto file = open_buffered_file(folder_, "missing.ts");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().text(),
            "invalid file : '" + (folder_ / "missing.ts").string() + " not found'");
  EXPECT_NE(file.error().error_as<ParserError>(), nullptr);
}

TEST_F(OpenBufferedFile, AFolderIsNoFile) {
  std::filesystem::create_directories(folder_ / "sub");
  const auto file = open_buffered_file(folder_, "sub");
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error().text(), "invalid file : '" + (folder_ / "sub").string() + " is no file!'");
}

}  // namespace
}  // namespace kel_parsers
