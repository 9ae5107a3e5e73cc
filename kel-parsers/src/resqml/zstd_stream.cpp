// Zstandard streaming decompression through libzstd, capped in what it may produce.
#include "kel_parsers/resqml/zstd_stream.hpp"

#include <fmt/format.h>
#include <zstd.h>

#include "stream_decoder.hpp"

namespace kel_parsers::resqml {
namespace {

class ZstdDecoder final : public detail::StreamDecoder {
 public:
  ZstdDecoder() : stream_(ZSTD_createDStream()) {}
  ~ZstdDecoder() override { ZSTD_freeDStream(stream_); }
  [[nodiscard]] bool ready() const { return stream_ != nullptr; }

  std::expected<detail::DecodeStep, ZipError> step(std::span<const char> input,
                                                   std::span<char> output) override {
    ZSTD_inBuffer in{input.data(), input.size(), 0};
    ZSTD_outBuffer out{output.data(), output.size(), 0};
    // 0 once a frame is decoded and flushed whole; more frames may follow. The decoder's window
    // stays within its default limit, so no frame header can make it allocate without bound.
    pending_ = ZSTD_decompressStream(stream_, &out, &in);
    if (ZSTD_isError(pending_)) {
      return std::unexpected(
          ZipError{fmt::format("Zstandard data is corrupt: {}", ZSTD_getErrorName(pending_))});
    }
    return detail::DecodeStep{in.pos, out.pos, false};
  }
  bool inside_stream() const override { return pending_ != 0; }
  std::optional<ZipError> unfinished() const override {
    return ZipError{"Zstandard data ends inside a frame"};
  }
  std::string_view name() const override { return "Zstandard"; }

 private:
  ZSTD_DStream* stream_;
  std::size_t pending_ = 0;
};

}  // namespace

std::expected<std::string, ZipError> decompress_zstd(const CompressedChunks& read,
                                                     std::uint64_t max_bytes,
                                                     std::uint64_t expected_bytes) {
  ZstdDecoder decoder;
  if (!decoder.ready()) return std::unexpected(ZipError{"Zstandard decoder could not be created"});
  return detail::decode_stream(read, decoder, max_bytes, expected_bytes);
}

}  // namespace kel_parsers::resqml
