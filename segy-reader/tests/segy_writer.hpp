// A small SEG-Y writer for tests: builds files byte by byte in either byte order, with or
// without a tape label, ASCII or EBCDIC text, extended headers, fixed or variable traces and
// every sample format.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "segy/codes.hpp"

namespace segy::testing {

using Bytes = std::vector<std::byte>;

enum class TextEncoding { Ascii, Ebcdic };

struct TraceSpec {
  std::int32_t inline_no = 0;
  std::int32_t crossline_no = 0;
  std::int32_t x_ensemble = 0;
  std::int32_t y_ensemble = 0;
  std::vector<double> samples;
  // Written at the trace header's sample count; the number of samples when not given.
  std::optional<std::uint16_t> header_samples;
  // Written as the trace's own count of additional headers, in the first of them; the file's
  // count when not given.
  std::optional<std::uint16_t> own_additional_headers;
};

struct FileSpec {
  bool little_endian = false;
  // Whether the byte-order constant is written at binary-header bytes 96 to 99.
  bool byte_order_constant = true;
  bool tape_label = false;
  std::string label_block_size = "0000032768";
  TextEncoding text_encoding = TextEncoding::Ascii;
  std::string text_header = "C 1 TEST FILE";
  std::vector<std::string> extended_headers;
  std::optional<std::uint16_t> extended_count;  // the count written; the list's size if not set
  SampleFormatCode format = SampleFormatCode::IbmFloat32;
  std::optional<std::uint16_t> raw_format_code;
  bool fixed_length = true;
  std::optional<std::uint16_t> raw_fixed_flag;
  std::optional<std::uint16_t> samples_per_trace;  // the first trace's count if not set
  std::uint16_t sample_interval = 4000;
  std::array<std::uint8_t, 2> revision = {1, 0};
  // Written whatever the revision: at binary-header bytes 306 to 309, or from revision 2.1 on at
  // 306 and 307 with `survey_type` at 308 and 309. Each trace header is followed by this many
  // 240-byte headers filled with 0xA5 bytes, but for the trace's own count at bytes 156 and 157
  // of the first; none when it is not positive.
  std::int32_t additional_trace_headers = 0;
  std::uint16_t survey_type = 0;
  std::vector<TraceSpec> traces;
};

// The 240-byte headers written after each trace header.
std::size_t additional_headers_written(const FileSpec& file_layout);

Bytes write_segy(const FileSpec& file_layout);

// `count` traces of `samples` samples on a grid of `crosslines` crosslines per inline,
// starting at inline 1, crossline 1; sample k of trace t holds t + k / 4, exact in every
// float format.
std::vector<TraceSpec> grid_traces(std::size_t count, std::size_t samples, std::size_t crosslines);

// The IBM float nearest below `value` (exact for the values tests use).
std::uint32_t ibm_from_double(double value);

// One sample of `format` as the file stores it.
Bytes encode_sample(double value, SampleFormatCode format, bool little_endian);

template <class T>
void put(Bytes& bytes, std::size_t offset, T value, bool little_endian) {
  auto raw = std::bit_cast<std::array<std::byte, sizeof(T)>>(value);
  if (little_endian != (std::endian::native == std::endian::little)) {
    std::reverse(raw.begin(), raw.end());
  }
  std::copy(raw.begin(), raw.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes ascii_bytes(const std::string& text);

// Limits the heap (data segment and private writable mappings) of this process, where the
// sanitizers leave it to limit; for tests that run in a child process.
void limit_heap(std::uint64_t bytes);

// A file on disk that is removed again.
class TempFile {
 public:
  explicit TempFile(const Bytes& bytes);
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace segy::testing
