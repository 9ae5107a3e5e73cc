// Zstandard decompression from a chunk source: frames written with libzstd, read back whole, in
// pieces of any size, capped, and damaged.
#include "kel_parsers/resqml/zstd_stream.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>

namespace kel_parsers::resqml {
namespace {

std::string compressed(const std::string& bytes, int level = 3) {
  std::string frame(ZSTD_compressBound(bytes.size()), '\0');
  const std::size_t size =
      ZSTD_compress(frame.data(), frame.size(), bytes.data(), bytes.size(), level);
  EXPECT_FALSE(ZSTD_isError(size));
  frame.resize(ZSTD_isError(size) ? 0 : size);
  return frame;
}

// Hands out `data` at most `piece` bytes at a time.
CompressedChunks chunks_of(const std::string& data, std::size_t piece) {
  return [&data, piece, at = std::size_t{0}](
             std::span<char> buffer) mutable -> std::expected<std::size_t, ZipError> {
    const std::size_t n = std::min({piece, buffer.size(), data.size() - at});
    std::copy_n(data.data() + at, n, buffer.data());
    at += n;
    return n;
  };
}

std::string outcome(const std::expected<std::string, ZipError>& result) {
  return result ? *result : "error: " + result.error().message;
}

// Text that does not repeat within the decoder's blocks, so that output comes in many pieces.
std::string sample_text(std::size_t size) {
  std::string text;
  for (std::size_t n = 0; text.size() < size; ++n) text += std::to_string(n * 2654435761u) + ' ';
  text.resize(size);
  return text;
}

TEST(ZstdStream, FramesDecompressWholeFromPiecesOfAnySize) {
  const std::string text = sample_text(300000);
  const std::string frame = compressed(text);
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{4096}, frame.size()}) {
    EXPECT_EQ(outcome(decompress_zstd(chunks_of(frame, piece), text.size())), text) << piece;
  }
  // Two frames one after the other are one entry; no input at all is an empty one.
  const std::string two = compressed("first ") + compressed("second");
  EXPECT_EQ(outcome(decompress_zstd(chunks_of(two, 5), 100)), "first second");
  const std::string none;
  EXPECT_EQ(outcome(decompress_zstd(chunks_of(none, 5), 100)), "");
}

TEST(ZstdStream, OutputBeyondTheCapFailsWhateverTheFrameClaims) {
  const std::string text = sample_text(100000);
  const std::string frame = compressed(text, 19);
  EXPECT_EQ(outcome(decompress_zstd(chunks_of(frame, 512), text.size())), text);
  EXPECT_EQ(outcome(decompress_zstd(chunks_of(frame, 512), text.size() - 1)),
            "error: larger than 99999 bytes when decompressed");
  EXPECT_EQ(outcome(decompress_zstd(chunks_of(frame, 512), 0)),
            "error: larger than 0 bytes when decompressed");
}

TEST(ZstdStream, DamagedDataFails) {
  const std::string frame = compressed(sample_text(5000));
  const std::string cut = frame.substr(0, frame.size() / 2);
  EXPECT_EQ(outcome(decompress_zstd(chunks_of(cut, 64), 10000)),
            "error: Zstandard data ends inside a frame");
  const std::string garbage = "definitely not a Zstandard frame";
  EXPECT_TRUE(outcome(decompress_zstd(chunks_of(garbage, 64), 10000))
                  .starts_with("error: Zstandard data is corrupt: "));
}

TEST(ZstdStream, AFailingSourceEndsTheRead) {
  const CompressedChunks failing = [](std::span<char>) -> std::expected<std::size_t, ZipError> {
    return std::unexpected(ZipError{"Read error"});
  };
  EXPECT_EQ(outcome(decompress_zstd(failing, 100)), "error: Read error");
}

}  // namespace
}  // namespace kel_parsers::resqml
