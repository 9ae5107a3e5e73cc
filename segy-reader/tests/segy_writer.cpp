// A small SEG-Y writer for tests.
#include "segy_writer.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>

#include "segy/layout.hpp"

#if defined(__has_feature)
// The feature test is wrapped in a macro of its own because a compiler without __has_feature
// cannot parse a call to it inside an #if, even behind a defined() check on the same line.
#define KQ_HAS_FEATURE(x) __has_feature(x)
#else
#define KQ_HAS_FEATURE(x) 0
#endif

namespace segy::testing {
namespace {

// Latin-1 to EBCDIC for the characters tests write: the inverse of the reader's table.
std::uint8_t to_ebcdic(char c);

// A SEG-Y text header is 40 lines of 80 characters with no line breaks.
constexpr std::size_t kTextSize = 3200;

// Pads short text with blanks and cuts long text, so the block has the size the layout needs
// whatever the test supplies. The padding is added before encoding and so becomes 0x40 in EBCDIC.
Bytes text_block(const std::string& text, TextEncoding encoding) {
  std::string padded = text;
  padded.resize(kTextSize, ' ');
  Bytes block(kTextSize);
  for (std::size_t i = 0; i < kTextSize; ++i) {
    block[i] = encoding == TextEncoding::Ascii ? static_cast<std::byte>(padded[i])
                                               : static_cast<std::byte>(to_ebcdic(padded[i]));
  }
  return block;
}

std::uint8_t to_ebcdic(char c) {
  static const std::string kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  if (c == ' ') return 0x40;
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(0xF0 + (c - '0'));
  // Lower case letters lie 0x40 below their capitals.
  const bool lower = c >= 'a' && c <= 'z';
  const auto letter = kLetters.find(lower ? static_cast<char>(c - 'a' + 'A') : c);
  if (letter != std::string::npos) {
    constexpr std::uint8_t kRows[] = {0xC1, 0xD1, 0xE2};
    const std::size_t row = letter < 9 ? 0 : letter < 18 ? 1 : 2;
    const std::size_t first = row == 0 ? 0 : row == 1 ? 9 : 18;
    return static_cast<std::uint8_t>(kRows[row] + (letter - first) - (lower ? 0x40 : 0));
  }
  if (c == '.') return 0x4B;
  if (c == ':') return 0x7A;
  if (c == '-') return 0x60;
  if (c == '(') return 0x4D;
  if (c == ')') return 0x5D;
  return 0x6F;  // '?'
}

void append(Bytes& out, const Bytes& more) {
  out.insert(out.end(), more.begin(), more.end());
}

}  // namespace

Bytes ascii_bytes(const std::string& text) {
  Bytes out(text.size());
  std::transform(text.begin(), text.end(), out.begin(), [](char c) { return std::byte(c); });
  return out;
}

std::uint32_t ibm_from_double(double value) {
  // Zero has to leave early: multiplying it by 16 never reaches 1/16, so the second loop would not
  // end.
  if (value == 0) return 0;
  const std::uint32_t sign = value < 0 ? 0x8000'0000u : 0;
  double m = std::fabs(value);
  int exponent = 64;
  // Brings the magnitude into [1/16, 1) and counts the powers of 16 in the exponent, which is
  // biased by 64. For 100 two divisions give 0.390625 and exponent 66, so the word is 0x42640000.
  while (m >= 1) {
    m /= 16;
    ++exponent;
  }
  while (m < 1.0 / 16) {
    m *= 16;
    --exponent;
  }
  // Because m is below 1, the truncated product is at most 0xFFFFFF and cannot spill into the
  // exponent. Because m is at least 1/16, the leading hex digit is not zero.
  const auto fraction = static_cast<std::uint32_t>(m * 16777216.0);
  return sign | (static_cast<std::uint32_t>(exponent) << 24) | fraction;
}

// The type each case casts to decides how many bytes put writes, so it must match bytes_per_sample
// for that format. The value has to fit the target integer type, since C++ leaves an out-of-range
// cast from double undefined.
Bytes encode_sample(double value, SampleFormatCode format, bool le) {
  using F = SampleFormatCode;
  Bytes out(bytes_per_sample(format));
  switch (format) {
    case F::IbmFloat32:
      put(out, 0, ibm_from_double(value), le);
      break;
    case F::Int32:
      put(out, 0, static_cast<std::int32_t>(value), le);
      break;
    case F::Int16:
      put(out, 0, static_cast<std::int16_t>(value), le);
      break;
    case F::FixPoint32:
      put(out, 0, static_cast<std::int32_t>(value), le);
      break;
    case F::Float32:
      put(out, 0, static_cast<float>(value), le);
      break;
    case F::Float64:
      put(out, 0, value, le);
      break;
    case F::Int24:
    case F::UInt24: {
      // Going through a signed integer keeps the two's complement bits of negative values: -2
      // becomes 0xFFFFFFFE, and its low three bytes are stored as FF FF FE in big-endian order.
      const auto raw = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
      for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t shift = 8 * (le ? i : 2 - i);
        out[i] = static_cast<std::byte>((raw >> shift) & 0xFF);
      }
      break;
    }
    case F::Int8:
      put(out, 0, static_cast<std::int8_t>(value), le);
      break;
    case F::Int64:
      put(out, 0, static_cast<std::int64_t>(value), le);
      break;
    case F::UInt32:
      put(out, 0, static_cast<std::uint32_t>(value), le);
      break;
    case F::UInt16:
      put(out, 0, static_cast<std::uint16_t>(value), le);
      break;
    case F::UInt64:
      put(out, 0, static_cast<std::uint64_t>(value), le);
      break;
    case F::UInt8:
      put(out, 0, static_cast<std::uint8_t>(value), le);
      break;
  }
  return out;
}

// Appends the parts in file order: label, text header, binary header, extended texts, then the
// traces. The raw and optional counts change just the header fields, not the data that follows, so
// a test can build a file whose headers disagree with its contents.
Bytes write_segy(const FileSpec& file_layout) {
  const bool le = file_layout.little_endian;
  Bytes out;
  if (file_layout.tape_label) {
    Bytes label = ascii_bytes(std::string(kTapeLabelSize, ' '));
    const Bytes first = ascii_bytes("0001");
    std::copy(first.begin(), first.end(), label.begin());
    Bytes block_size = ascii_bytes(file_layout.label_block_size);
    // The block size field is exactly 10 characters wide, so the text is padded or cut before it
    // is copied to offset 19 of the label.
    block_size.resize(10, std::byte{' '});
    std::copy(block_size.begin(), block_size.end(), label.begin() + 19);
    append(out, label);
  }
  append(out, text_block(file_layout.text_header, file_layout.text_encoding));

  // The argument of value_or is evaluated even when a count is given, so the empty check is what
  // keeps front() from being called on an empty list.
  const std::uint16_t samples_per_trace = file_layout.samples_per_trace.value_or(
      file_layout.traces.empty()
          ? 0
          : static_cast<std::uint16_t>(file_layout.traces.front().samples.size()));
  // The vector starts out zeroed, so header fields that are not set below read as 0.
  Bytes bin(kBinHeaderSize);
  put<std::uint16_t>(bin, 16, file_layout.sample_interval, le);
  put<std::uint16_t>(bin, 20, samples_per_trace, le);
  put<std::uint16_t>(
      bin, 24, file_layout.raw_format_code.value_or(static_cast<std::uint16_t>(file_layout.format)),
      le);
  if (file_layout.byte_order_constant) put<std::uint32_t>(bin, 96, 0x01020304u, le);
  bin[300] = std::byte{file_layout.revision[0]};
  bin[301] = std::byte{file_layout.revision[1]};
  put<std::uint16_t>(bin, 302,
                     file_layout.raw_fixed_flag.value_or(file_layout.fixed_length ? 1 : 0), le);
  put<std::uint16_t>(bin, 304,
                     file_layout.extended_count.value_or(
                         static_cast<std::uint16_t>(file_layout.extended_headers.size())),
                     le);
  // Arrays compare element by element, so {2, 0} is below {2, 1} and {3, 0} is above it. Both
  // branches fill bytes 306 to 309, as two 16-bit fields or as one 32-bit field.
  if (file_layout.revision >= std::array<std::uint8_t, 2>{2, 1}) {
    put<std::int16_t>(bin, 306, static_cast<std::int16_t>(file_layout.additional_trace_headers),
                      le);
    put<std::uint16_t>(bin, 308, file_layout.survey_type, le);
  } else {
    put<std::int32_t>(bin, 306, file_layout.additional_trace_headers, le);
  }
  append(out, bin);
  for (const auto& text : file_layout.extended_headers)
    append(out, text_block(text, file_layout.text_encoding));

  for (std::size_t t = 0; t < file_layout.traces.size(); ++t) {
    const TraceSpec& trace = file_layout.traces[t];
    Bytes header(kTraceHeaderSize);
    put<std::int32_t>(header, 0, static_cast<std::int32_t>(t + 1), le);
    put<std::int32_t>(header, 4, static_cast<std::int32_t>(t + 1), le);
    put<std::uint16_t>(
        header, 114,
        trace.header_samples.value_or(static_cast<std::uint16_t>(trace.samples.size())), le);
    put<std::uint16_t>(header, 116, file_layout.sample_interval, le);
    // Offsets 180, 184, 188 and 192 are the default positions in SegySettings, so these files read
    // without changed settings.
    put<std::int32_t>(header, 180, trace.x_ensemble, le);
    put<std::int32_t>(header, 184, trace.y_ensemble, le);
    put<std::int32_t>(header, 188, trace.inline_no, le);
    put<std::int32_t>(header, 192, trace.crossline_no, le);
    append(out, header);
    const std::size_t additional = additional_headers_written(file_layout);
    for (std::size_t h = 0; h < additional; ++h) {
      Bytes extension(kTraceHeaderSize, std::byte{0xA5});
      // Just the first extension carries the count; the others are filler throughout. Overriding
      // the count does not change how many extensions are written.
      if (h == 0) {
        put<std::uint16_t>(
            extension, 156,
            trace.own_additional_headers.value_or(static_cast<std::uint16_t>(additional)), le);
      }
      append(out, extension);
    }
    for (const double sample : trace.samples)
      append(out, encode_sample(sample, file_layout.format, le));
  }
  return out;
}

std::size_t additional_headers_written(const FileSpec& file_layout) {
  // The clamp comes before the cast, because a negative count turned into size_t would become a
  // huge loop bound.
  return static_cast<std::size_t>(std::max(file_layout.additional_trace_headers, 0));
}

// With 5 crosslines, trace 7 gets inline 7 / 5 + 1 = 2 and crossline 7 % 5 + 1 = 3, and its
// samples run 7, 7.25, 7.5 and so on. The crossline count must not be zero when any traces are
// asked for.
std::vector<TraceSpec> grid_traces(std::size_t count, std::size_t samples, std::size_t crosslines) {
  std::vector<TraceSpec> traces(count);
  for (std::size_t t = 0; t < count; ++t) {
    traces[t].inline_no = static_cast<std::int32_t>(t / crosslines + 1);
    traces[t].crossline_no = static_cast<std::int32_t>(t % crosslines + 1);
    traces[t].x_ensemble = static_cast<std::int32_t>(1000 + t);
    traces[t].y_ensemble = static_cast<std::int32_t>(2000 + t);
    for (std::size_t k = 0; k < samples; ++k) {
      traces[t].samples.push_back(static_cast<double>(t) + static_cast<double>(k) / 4);
    }
  }
  return traces;
}

void limit_heap(std::uint64_t bytes) {
#if !defined(__SANITIZE_ADDRESS__) && !KQ_HAS_FEATURE(address_sanitizer)
  // Sets the soft and the hard limit together. An unprivileged process cannot raise its hard limit
  // again, so the limit lasts until the process ends.
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_DATA, &limit);
#else
  (void)bytes;  // the address sanitizer maps its own memory as data, which the limit refuses
#endif
}

TempFile::TempFile(const Bytes& bytes) {
  static std::atomic<int> counter{0};
  // The process id keeps parallel test processes apart, and the atomic counter keeps files within
  // one process apart.
  path_ = std::filesystem::temp_directory_path() /
          ("segy_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + ".sgy");
  // The stream is closed when the constructor returns, so the bytes have been handed to the system
  // before a test opens the path.
  std::ofstream file(path_, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TempFile::~TempFile() {
  std::error_code ignored;
  // The error_code overload reports failure without a filesystem exception, which must not escape
  // a destructor. A file that is already gone is no problem.
  std::filesystem::remove(path_, ignored);
}

}  // namespace segy::testing
