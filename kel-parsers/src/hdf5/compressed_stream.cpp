// The decoding loop shared by the Zstandard and deflate decoders.
#include "kel_parsers/resqml/compressed_stream.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <utility>

#include "kel_parsers/resqml/overwritten_memory.hpp"
#include "stream_decoder.hpp"

namespace kel_parsers::resqml {
namespace {

// Large enough that a decoder is called rarely (zlib copies its window after every call) and
// small enough to cost nothing beside the output.
constexpr std::size_t kInputBytes = std::size_t{256} << 10;
constexpr std::uint64_t kLeastGrowth = std::uint64_t{64} << 10;
// A cap beyond what memory can hold caps nothing, and keeps the arithmetic below in range.
constexpr std::uint64_t kLargestCap = std::numeric_limits<std::size_t>::max() / 4;

// The output so far, in a string whose size is the room made for it. The room is left unset:
// the decoder writes it.
class GrowingOutput {
 public:
  GrowingOutput(std::string storage, std::uint64_t max_bytes, std::uint64_t expected_bytes)
      : max_bytes_(max_bytes), cap_(std::min(max_bytes, kLargestCap)), bytes_(std::move(storage)) {
    // One byte of room past the cap tells a stream that fills its cap from one that passes it.
    resize_for_overwrite(bytes_, static_cast<std::size_t>(std::min(expected_bytes, cap_) + 1));
  }

  // Room after the output; fails once the output has passed the cap.
  [[nodiscard]] std::expected<std::span<char>, ZipError> room() {
    if (used_ > cap_) return std::unexpected(output_limit_error(max_bytes_));
    if (used_ == bytes_.size()) {
      const std::uint64_t wanted = std::max<std::uint64_t>(used_ * 2, used_ + kLeastGrowth);
      resize_for_overwrite(bytes_, static_cast<std::size_t>(std::min(wanted, cap_ + 1)));
    }
    return std::span<char>(bytes_).subspan(used_);
  }
  void advance(std::size_t bytes) { used_ += bytes; }

  [[nodiscard]] std::expected<std::string, ZipError> take() && {
    if (used_ > cap_) return std::unexpected(output_limit_error(max_bytes_));
    bytes_.resize(used_);
    return std::move(bytes_);
  }

 private:
  std::uint64_t max_bytes_;
  std::uint64_t cap_;
  std::string bytes_;
  std::size_t used_ = 0;
};

}  // namespace

ZipError output_limit_error(std::uint64_t max_bytes) {
  return ZipError{fmt::format("larger than {} bytes when decompressed", max_bytes)};
}

namespace detail {

namespace {

// The next piece of input; empty at the end.
using InputPieces = std::function<std::expected<std::span<const char>, ZipError>()>;

std::expected<std::string, ZipError> decode_pieces(const InputPieces& next_piece,
                                                   StreamDecoder& decoder, std::uint64_t max_bytes,
                                                   std::uint64_t expected_bytes,
                                                   std::string storage) {
  GrowingOutput output(std::move(storage), max_bytes, expected_bytes);
  bool ended = false;
  // One call of the decoder on the front of `pending`, which it then leaves behind.
  const auto step = [&](std::span<const char>& pending) -> std::expected<DecodeStep, ZipError> {
    auto room = output.room();
    if (!room) return std::unexpected(std::move(room.error()));
    auto done = decoder.step(pending, *room);
    if (!done) return done;
    pending = pending.subspan(done->consumed);
    output.advance(done->produced);
    ended = done->ended;
    return done;
  };

  bool took_input = false;
  while (!ended) {
    auto piece = next_piece();
    if (!piece) return std::unexpected(std::move(piece.error()));
    if (piece->empty()) break;
    took_input = true;
    std::span<const char> pending = *piece;
    while (!pending.empty() && !ended) {
      auto done = step(pending);
      if (!done) return std::unexpected(std::move(done.error()));
      if (done->consumed == 0 && done->produced == 0 && !done->ended) {
        return std::unexpected(
            ZipError{fmt::format("{} decoder made no progress", decoder.name())});
      }
    }
  }
  // A decoder inside its stream may still hold output of the input it took.
  while (took_input && decoder.inside_stream()) {
    std::span<const char> none;
    auto done = step(none);
    if (!done) return std::unexpected(std::move(done.error()));
    if (done->produced == 0) break;
  }
  if (decoder.inside_stream()) {
    if (auto error = decoder.unfinished()) return std::unexpected(std::move(*error));
  }
  return std::move(output).take();
}

}  // namespace

std::expected<std::string, ZipError> decode_stream(const CompressedChunks& read,
                                                   StreamDecoder& decoder, std::uint64_t max_bytes,
                                                   std::uint64_t expected_bytes) {
  // Left unset: each read writes what it hands over.
  const auto input = std::make_unique_for_overwrite<char[]>(kInputBytes);
  const InputPieces next_piece = [&]() -> std::expected<std::span<const char>, ZipError> {
    auto got = read(std::span(input.get(), kInputBytes));
    if (!got) return std::unexpected(std::move(got.error()));
    return std::span<const char>(input.get(), std::min(*got, kInputBytes));
  };
  return decode_pieces(next_piece, decoder, max_bytes, expected_bytes, {});
}

std::expected<std::string, ZipError> decode_bytes(std::span<const char> data,
                                                  StreamDecoder& decoder, std::uint64_t max_bytes,
                                                  std::uint64_t expected_bytes,
                                                  std::string storage) {
  const InputPieces next_piece =
      [data]() mutable -> std::expected<std::span<const char>, ZipError> {
    return std::exchange(data, {});
  };
  return decode_pieces(next_piece, decoder, max_bytes, expected_bytes, std::move(storage));
}

}  // namespace detail
}  // namespace kel_parsers::resqml
