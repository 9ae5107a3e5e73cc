// Zstandard streaming decompression through libzstd, capped in what it may produce.
#include "kel_parsers/resqml/zstd_stream.hpp"

#include <fmt/format.h>
#include <zstd.h>

#include <memory>
#include <vector>

namespace kel_parsers::resqml {
namespace {

struct StreamFree {
  void operator()(ZSTD_DStream* stream) const noexcept { ZSTD_freeDStream(stream); }
};

std::unexpected<ZipError> corrupt(std::size_t code) {
  return std::unexpected(
      ZipError{fmt::format("Zstandard data is corrupt: {}", ZSTD_getErrorName(code))});
}

}  // namespace

ZipError zstd_output_limit_error(std::uint64_t max_bytes) {
  return ZipError{fmt::format("larger than {} bytes when decompressed", max_bytes)};
}

std::expected<std::string, ZipError> decompress_zstd(const CompressedChunks& read,
                                                     std::uint64_t max_bytes) {
  std::unique_ptr<ZSTD_DStream, StreamFree> stream(ZSTD_createDStream());
  if (!stream) return std::unexpected(ZipError{"Zstandard decoder could not be created"});
  std::vector<char> input_buffer(ZSTD_DStreamInSize());
  std::vector<char> output_buffer(ZSTD_DStreamOutSize());
  std::string bytes;
  // 0 once a frame is decoded and flushed whole; the decoder's window stays within its default
  // limit, so no frame header can make it allocate without bound.
  std::size_t pending = 0;

  // One call of the decoder on `input`: what it wrote is appended, within the cap.
  const auto step = [&](ZSTD_inBuffer& input) -> std::expected<std::size_t, ZipError> {
    ZSTD_outBuffer output{output_buffer.data(), output_buffer.size(), 0};
    pending = ZSTD_decompressStream(stream.get(), &output, &input);
    if (ZSTD_isError(pending)) return corrupt(pending);
    if (output.pos > max_bytes - bytes.size()) {
      return std::unexpected(zstd_output_limit_error(max_bytes));
    }
    bytes.append(output_buffer.data(), output.pos);
    return output.pos;
  };

  while (true) {
    auto got = read(input_buffer);
    if (!got) return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    ZSTD_inBuffer input{input_buffer.data(), *got, 0};
    while (input.pos < input.size) {
      const std::size_t before = input.pos;
      auto wrote = step(input);
      if (!wrote) return std::unexpected(std::move(wrote.error()));
      // A decoder that neither takes input nor gives output would hold this loop forever.
      if (*wrote == 0 && input.pos == before) {
        return std::unexpected(ZipError{"Zstandard decoder made no progress"});
      }
    }
  }
  // The decoder may still hold output of the last block it took in.
  while (pending != 0) {
    ZSTD_inBuffer none{nullptr, 0, 0};
    auto wrote = step(none);
    if (!wrote) return std::unexpected(std::move(wrote.error()));
    if (*wrote == 0) break;
  }
  if (pending != 0) return std::unexpected(ZipError{"Zstandard data ends inside a frame"});
  return bytes;
}

}  // namespace kel_parsers::resqml
