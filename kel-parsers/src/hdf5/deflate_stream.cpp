// Deflate streaming decompression through zlib, capped in what it may produce.
#include "kel_parsers/resqml/deflate_stream.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "stream_decoder.hpp"

namespace kel_parsers::resqml {
namespace {

constexpr std::size_t kLargestCall = std::numeric_limits<uInt>::max();

class InflateDecoder final : public detail::StreamDecoder {
 public:
  explicit InflateDecoder(DeflateFraming framing)
      : framing_(framing),
        ready_(inflateInit2(&stream_, framing == DeflateFraming::bare ? -MAX_WBITS : MAX_WBITS) ==
               Z_OK) {}
  ~InflateDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }
  [[nodiscard]] bool ready() const { return ready_; }

  std::expected<detail::DecodeStep, ZipError> step(std::span<const char> input,
                                                   std::span<char> output) override {
    // zlib counts in unsigned ints; a larger span is taken over several calls.
    const auto in = static_cast<uInt>(std::min(input.size(), kLargestCall));
    const auto out = static_cast<uInt>(std::min(output.size(), kLargestCall));
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    stream_.avail_in = in;
    stream_.next_out = reinterpret_cast<Bytef*>(output.data());
    stream_.avail_out = out;
    const int status = inflate(&stream_, Z_NO_FLUSH);
    const detail::DecodeStep done{in - stream_.avail_in, out - stream_.avail_out,
                                  status == Z_STREAM_END};
    ended_ = done.ended;
    // Z_BUF_ERROR only says that this call could do nothing; the loop around it decides.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      return std::unexpected(ZipError{fmt::format(
          "Deflate data is corrupt: {}", stream_.msg != nullptr ? stream_.msg : zError(status))});
    }
    return done;
  }
  bool inside_stream() const override { return !ended_; }
  std::optional<ZipError> unfinished() const override {
    // An archive entry's length and checksum tell whether its data is whole, as the ZIP library
    // lets them; an HDF5 chunk has no such check and must end its stream, as HDF5 requires.
    if (framing_ == DeflateFraming::bare) return std::nullopt;
    return ZipError{"Deflate data ends inside the stream"};
  }
  std::string_view name() const override { return "Deflate"; }

 private:
  z_stream stream_{};
  DeflateFraming framing_;
  bool ready_;
  bool ended_ = false;
};

// Runs `decode` with a new decoder of the framing.
template <typename Decode>
std::expected<std::string, ZipError> with_decoder(DeflateFraming framing, const Decode& decode) {
  InflateDecoder decoder(framing);
  if (!decoder.ready()) return std::unexpected(ZipError{"Deflate decoder could not be created"});
  return decode(decoder);
}

}  // namespace

std::expected<std::string, ZipError> decompress_deflate(const CompressedChunks& read,
                                                        DeflateFraming framing,
                                                        std::uint64_t max_bytes,
                                                        std::uint64_t expected_bytes) {
  return with_decoder(framing, [&](InflateDecoder& decoder) {
    return detail::decode_stream(read, decoder, max_bytes, expected_bytes);
  });
}

std::expected<std::string, ZipError> decompress_deflate(std::span<const char> data,
                                                        DeflateFraming framing,
                                                        std::uint64_t max_bytes,
                                                        std::uint64_t expected_bytes,
                                                        std::string storage) {
  return with_decoder(framing, [&](InflateDecoder& decoder) {
    return detail::decode_bytes(data, decoder, max_bytes, expected_bytes, std::move(storage));
  });
}

}  // namespace kel_parsers::resqml
