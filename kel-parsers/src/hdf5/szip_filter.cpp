// libaec's stream decoder, given what its szip interface would give it: samples of 32 and 64 bits
// are coded as bytes, each byte plane after the other, and scanlines that are no whole number of
// blocks are padded to one. Decoding through the stream interface here, rather than through
// SZ_BufftoBuffDecompress, lets the reader hold the decoder to the exact size of its output: that
// interface reports a padded chunk whole even when its stream ends early.
#include "szip_filter.hpp"

#include <fmt/format.h>
#include <libaec.h>
#include <szlib.h>

#include <algorithm>
#include <cstring>

#include "chunk_refusals.hpp"
#include "kel_parsers/resqml/overwritten_memory.hpp"

namespace kel_parsers::resqml::detail {
namespace {

constexpr std::string_view kSzipName = "szip";
constexpr std::size_t kSzipParameters = 4;
constexpr std::size_t kSzipHeaderBytes = 4;  // the decoded size

// The bytes libaec gives each sample of `bits`.
unsigned sample_bytes(unsigned bits) {
  return bits > 16 ? 4 : bits > 8 ? 2 : 1;
}

// `n` bytes of `from` holding byte planes (the first byte of every element, then the second...)
// put back element by element, each `width` bytes, into `to`.
void interleave_planes(const char* from, char* to, std::size_t n, std::size_t width) {
  const std::size_t elements = n / width;
  for (std::size_t plane = 0; plane < width; ++plane) {
    for (std::size_t e = 0; e < elements; ++e) to[e * width + plane] = from[plane * elements + e];
  }
}

// Runs libaec over the whole stream into `out`; the bytes it wrote, or its error.
std::expected<std::size_t, std::string> decode_stream(const SzipLayout& layout, unsigned bits,
                                                      std::string_view stream,
                                                      std::span<char> out) {
  aec_stream decoder{};
  decoder.bits_per_sample = bits;
  decoder.block_size = layout.pixels_per_block;
  decoder.rsi =
      (layout.pixels_per_scanline + layout.pixels_per_block - 1) / layout.pixels_per_block;
  decoder.flags = ((layout.options & SZ_MSB_OPTION_MASK) != 0 ? AEC_DATA_MSB : 0) |
                  ((layout.options & SZ_NN_OPTION_MASK) != 0 ? AEC_DATA_PREPROCESS : 0);
  decoder.next_in = reinterpret_cast<const unsigned char*>(stream.data());
  decoder.avail_in = stream.size();
  decoder.next_out = reinterpret_cast<unsigned char*>(out.data());
  decoder.avail_out = out.size();
  const int status = aec_buffer_decode(&decoder);
  if (status == AEC_OK) return decoder.total_out;
  if (status == AEC_CONF_ERROR)
    return std::unexpected(std::string("its parameters are not szip's"));
  return std::unexpected(fmt::format("Szip data is corrupt (libaec error {})", status));
}

}  // namespace

std::expected<SzipLayout, kel_geometry::ErrorReport> szip_layout(
    std::span<const unsigned> parameters, const std::string& path) {
  if (parameters.size() != kSzipParameters) {
    return std::unexpected(
        unread_settings(path, kSzipName, fmt::format("{} parameters", parameters.size())));
  }
  const SzipLayout layout{parameters[0], parameters[2], parameters[1], parameters[3]};
  const unsigned bits = layout.bits_per_pixel;
  const unsigned block = layout.pixels_per_block;
  const unsigned scanline = layout.pixels_per_scanline;
  if (bits == 0 || (bits > 32 && bits != 64) || block == 0 || block % 2 != 0 ||
      block > SZ_MAX_PIXELS_PER_BLOCK || scanline < block ||
      scanline > SZ_MAX_PIXELS_PER_SCANLINE) {
    return std::unexpected(unread_settings(
        path, kSzipName,
        fmt::format("{} bits a sample, {} samples a block, {} a scanline", bits, block, scanline)));
  }
  return layout;
}

std::expected<void, kel_geometry::ErrorReport> undo_szip(const SzipLayout& layout,
                                                         const std::string& compressed,
                                                         std::uint64_t bound, std::string& decoded,
                                                         const std::string& path) {
  if (compressed.size() < kSzipHeaderBytes) {
    return std::unexpected(
        chunk_too_short(path, compressed.size(), "szip header", kSzipHeaderBytes));
  }
  std::uint64_t size = 0;
  for (std::size_t n = 0; n < kSzipHeaderBytes; ++n) {
    size |= std::uint64_t{static_cast<unsigned char>(compressed[n])} << (8 * n);
  }
  if (size > bound) return std::unexpected(decompresses_past(path, bound));

  // Wide samples go through the coder as bytes, a plane of each byte after the other.
  const bool planes = layout.bits_per_pixel == 32 || layout.bits_per_pixel == 64;
  const unsigned bits = planes ? 8 : layout.bits_per_pixel;
  const std::size_t sample = sample_bytes(bits);
  const std::size_t element = planes ? layout.bits_per_pixel / 8 : sample;
  if (size % element != 0) {
    return std::unexpected(cannot_decompress(
        path, fmt::format("its szip header gives {} bytes for samples of {}", size, element)));
  }
  // Each scanline padded to whole blocks, the last one too.
  const std::size_t line = layout.pixels_per_scanline * sample;
  const std::size_t blocks =
      (layout.pixels_per_scanline + layout.pixels_per_block - 1) / layout.pixels_per_block;
  const std::size_t padded_line = blocks * layout.pixels_per_block * sample;
  const std::size_t lines = (size + line - 1) / line;
  const std::size_t coded = padded_line == line ? size : lines * padded_line;

  resize_for_overwrite(decoded, size);
  std::string staged;  // what the coder gives, where it is not yet the chunk's bytes
  const bool direct = !planes && padded_line == line;
  if (!direct) resize_for_overwrite(staged, coded);
  const std::string_view stream = std::string_view(compressed).substr(kSzipHeaderBytes);
  auto written =
      decode_stream(layout, bits, stream, direct ? std::span(decoded) : std::span(staged));
  if (!written) return std::unexpected(cannot_decompress(path, written.error()));
  if (*written != coded) {
    return std::unexpected(cannot_decompress(
        path, fmt::format("Szip data ends after {} of its {} bytes", *written, coded)));
  }
  if (direct) return {};
  if (padded_line != line) {
    // Lines moved up over the padding of the ones before, the last one cut to the chunk's end.
    for (std::size_t from = 0, to = 0; to < size; from += padded_line, to += line) {
      std::memmove(staged.data() + to, staged.data() + from, std::min(line, size - to));
    }
  }
  if (planes) {
    interleave_planes(staged.data(), decoded.data(), size, element);
  } else {
    std::memcpy(decoded.data(), staged.data(), size);
  }
  return {};
}

}  // namespace kel_parsers::resqml::detail
