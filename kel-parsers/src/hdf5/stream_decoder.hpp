// The loop every streaming decoder of this reader runs: compressed chunks in, output into one
// string that grows within its cap, written once (never zeroed first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kel_parsers/resqml/compressed_stream.hpp"

namespace kel_parsers::resqml::detail {

// What one call of a decoder did.
struct DecodeStep {
  std::size_t consumed = 0;
  std::size_t produced = 0;
  bool ended = false;  // the stream is whole: input after it is not the decoder's
};

class StreamDecoder {
 public:
  StreamDecoder() = default;
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;
  virtual ~StreamDecoder() = default;

  // Decodes from the front of `input` into the front of `output`, which is never empty.
  [[nodiscard]] virtual std::expected<DecodeStep, ZipError> step(std::span<const char> input,
                                                                 std::span<char> output) = 0;
  // Whether the decoder stands inside a stream, where it may still hold output.
  [[nodiscard]] virtual bool inside_stream() const = 0;
  // The failure when the input ends inside a stream, once the decoder has given all it holds;
  // nothing where the format lets data end there.
  [[nodiscard]] virtual std::optional<ZipError> unfinished() const = 0;
  // The format, as failures name it: "Zstandard", "Deflate".
  [[nodiscard]] virtual std::string_view name() const = 0;
};

// Runs `decoder` over the chunks `read` hands out, a few hundred kilobytes at a time, into one
// string that starts with room for `expected_bytes` and grows only as output comes, never past
// `max_bytes` (output_limit_error(max_bytes) when the stream holds more). A decoder that can
// neither take input nor give output fails the decoding.
[[nodiscard]] std::expected<std::string, ZipError> decode_stream(const CompressedChunks& read,
                                                                 StreamDecoder& decoder,
                                                                 std::uint64_t max_bytes,
                                                                 std::uint64_t expected_bytes);
// The same for input already in memory, which is handed to the decoder without a copy; the
// output is written into `storage`'s memory as far as it has room.
[[nodiscard]] std::expected<std::string, ZipError> decode_bytes(std::span<const char> data,
                                                                StreamDecoder& decoder,
                                                                std::uint64_t max_bytes,
                                                                std::uint64_t expected_bytes,
                                                                std::string storage);

}  // namespace kel_parsers::resqml::detail
