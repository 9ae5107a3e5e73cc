// The walk over a file's traces that builds the trace index.
#include "trace_index.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string>

#include "../byte_order.hpp"
#include "../convert_headers/trace_fields.hpp"
#include "segy/read_window.hpp"

namespace segy::detail {
namespace {

struct Walk {
  const ByteSource& source;
  std::uint64_t first_trace;
  const BinHeader& bin_header;
  const SegySettings& settings;
  std::uint64_t sample_width;
  TraceFieldDecoder fields;

  std::uint64_t bytes_after_headers() const {
    return source.size() > first_trace ? source.size() - first_trace : 0;
  }

  // The trace header and the additional headers that follow it before the samples.
  std::uint64_t headers_size() const {
    return trace_headers_size(bin_header.additional_trace_headers);
  }

  // The fields the index keeps of the header at `offset`.
  SegyResult<Trace> header_at(std::uint64_t offset, std::uint64_t position,
                              ReadWindow& window) const {
    const auto bytes = window.read(offset, kTraceHeaderSize);
    if (!bytes) return std::unexpected(bytes.error());
    return fields.decode(bytes->first<kTraceHeaderSize>(), position);
  }

  // A trace's first additional header may give its own count of additional headers; a count
  // other than the binary header's would move every later trace, which this walk cannot follow.
  SegyResult<void> check_additional_headers(std::uint64_t offset, std::uint64_t position,
                                            ReadWindow& window) const {
    const std::uint64_t declared = bin_header.additional_trace_headers;
    if (declared == 0) return {};
    const auto bytes = window.read(offset + kTraceHeaderSize + kTraceExtensionCountOffset, 2);
    if (!bytes) return std::unexpected(bytes.error());
    const auto own = load<std::uint16_t>(bytes->data(), bin_header.binary_flag_direction_is_le);
    // 0: the writer left the trace's own count out.
    if (own == 0 || own == declared) return {};
    return std::unexpected(SegyError(errors::InvalidHeader{fmt::format(
        "trace no. {} has {} additional trace headers, but the binary header declares {}; "
        "traces with differing numbers of trace headers cannot be read",
        position + 1, own, declared)}));
  }

  // Room for the traces the file can hold at `bytes_per_trace` each, within the limit and at
  // most `cap`.
  void reserve(std::vector<Trace>& traces, std::uint64_t bytes_per_trace,
               std::uint64_t cap = std::numeric_limits<std::uint64_t>::max()) const {
    traces.reserve(static_cast<std::size_t>(
        std::min({settings.max_traces(), bytes_after_headers() / bytes_per_trace, cap})));
  }
};

SegyError no_samples(std::string what) {
  return SegyError(errors::InvalidHeader{std::move(what)});
}

SegyResult<std::vector<Trace>> walk_fixed(const Walk& walk) {
  const std::uint64_t stored_samples = walk.bin_header.no_samples;
  if (stored_samples == 0) {
    // Traces of headers alone: a file of any length would be nothing but trace headers.
    return std::unexpected(
        no_samples("the binary header declares fixed-length traces of 0 samples"));
  }
  const auto dim_z = walk.settings.override_dim_z();
  if (dim_z && static_cast<std::uint64_t>(*dim_z) > stored_samples) {
    // A longer count would read the following trace's header and samples as this trace's.
    return std::unexpected(SegyError(errors::SEGYSettingsError{fmt::format(
        "override_dim_z ({}) is larger than the {} samples per trace stored in the file", *dim_z,
        stored_samples)}));
  }
  const std::uint64_t stride = walk.headers_size() + walk.sample_width * stored_samples;
  const std::uint64_t data_length =
      walk.sample_width * (dim_z ? static_cast<std::uint64_t>(*dim_z) : stored_samples);
  // A trailing partial trace is not indexed.
  const std::uint64_t count =
      std::min(walk.bytes_after_headers() / stride, walk.settings.max_traces());

  std::vector<Trace> traces;
  walk.reserve(traces, stride);
  ReadWindow window(walk.source);
  bool failed_before = false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t offset = walk.first_trace + i * stride;
    if (auto checked = walk.check_additional_headers(offset, i, window); !checked) {
      return std::unexpected(checked.error());
    }
    auto header = walk.header_at(offset, i, window);
    if (!header) {
      // One unreadable header after the first trace is skipped; a second ends opening.
      if (i == 0 || failed_before || header.error().is<errors::StdIoError>()) {
        return std::unexpected(header.error());
      }
      failed_before = true;
      continue;
    }
    if (dim_z) header->no_samples = static_cast<std::uint16_t>(*dim_z);
    if (walk.settings.in_line_ranges(header->inline_no, header->crossline_no)) {
      header->data_start = offset + walk.headers_size();
      header->data_length = data_length;
      traces.push_back(*header);
    }
  }
  return traces;
}

SegyResult<std::vector<Trace>> walk_variable(const Walk& walk) {
  const std::uint64_t file_length = walk.source.size();
  const auto dim_z = walk.settings.override_dim_z();
  const std::uint64_t limit = walk.settings.max_traces();

  // Each trace gives its own length, so the binary header's count is only a guess at how many
  // traces there are: what it suggests is reserved up to a bound, and the rest grows as found.
  constexpr std::uint64_t kReservedAtMost = std::uint64_t{1} << 20;
  std::vector<Trace> traces;
  walk.reserve(traces, walk.headers_size() + walk.sample_width * walk.bin_header.no_samples,
               kReservedAtMost);
  ReadWindow window(walk.source);
  std::uint64_t offset = walk.first_trace;
  for (std::uint64_t i = 0;
       i < limit && offset <= file_length && file_length - offset >= kTraceHeaderSize; ++i) {
    // The trace's additional headers are part of it: a trace cut inside them is incomplete.
    if (file_length - offset < walk.headers_size()) {
      return std::unexpected(SegyError(errors::IncompleteTrace{}));
    }
    if (auto checked = walk.check_additional_headers(offset, i, window); !checked) {
      return std::unexpected(checked.error());
    }
    auto header = walk.header_at(offset, i, window);
    if (!header) return std::unexpected(header.error());
    // Files that leave the trace's own count at 0 hold the binary header's count per trace.
    if (header->no_samples == 0) header->no_samples = walk.bin_header.no_samples;
    if (header->no_samples == 0) {
      // Without a count every following byte would be read as one more bare trace header.
      return std::unexpected(no_samples(fmt::format(
          "trace no. {} gives no sample count, and the binary header gives none either", i + 1)));
    }
    const std::uint64_t sample_bytes = walk.sample_width * header->no_samples;
    if (dim_z) header->no_samples = static_cast<std::uint16_t>(*dim_z);
    const std::uint64_t data_start = offset + walk.headers_size();
    if (sample_bytes > file_length - data_start) {
      return std::unexpected(SegyError(errors::IncompleteTrace{}));
    }
    if (walk.settings.in_line_ranges(header->inline_no, header->crossline_no)) {
      const std::uint64_t data_length =
          dim_z ? std::min(sample_bytes, walk.sample_width * static_cast<std::uint64_t>(*dim_z))
                : sample_bytes;
      header->data_start = data_start;
      header->data_length = data_length;
      traces.push_back(*header);
    }
    offset = data_start + sample_bytes;
  }
  return traces;
}

}  // namespace

SegyResult<std::vector<Trace>> build_trace_index(const ByteSource& source,
                                                 std::uint64_t first_trace, BinHeader& bin_header,
                                                 const SegySettings& settings) {
  const Walk walk{source,
                  first_trace,
                  bin_header,
                  settings,
                  bytes_per_sample(bin_header.sample_format_code),
                  TraceFieldDecoder(bin_header, settings)};
  if (bin_header.additional_trace_headers > 0 && walk.bytes_after_headers() >= kTraceHeaderSize &&
      walk.bytes_after_headers() < walk.headers_size()) {
    // Not even the first trace's headers fit: the count is not one this file can have.
    return std::unexpected(SegyError(errors::InvalidHeader{fmt::format(
        "the binary header declares {} additional trace headers per trace, more than the file "
        "holds",
        bin_header.additional_trace_headers)}));
  }
  auto traces = bin_header.fixed_length_trace_flag == FixedLengthTraces::Yes ? walk_fixed(walk)
                                                                             : walk_variable(walk);
  if (traces) {
    if (const auto dim_z = settings.override_dim_z()) {
      bin_header.no_samples = static_cast<std::uint16_t>(*dim_z);
      bin_header.fixed_length_trace_flag = FixedLengthTraces::Yes;
    }
  }
  return traces;
}

}  // namespace segy::detail
