// Opening a SEG-Y file: layout, headers and the trace index.
#include "segy/segy_file.hpp"

#include "segy/layout.hpp"
#include "segy/samples.hpp"
#include "segy/text_header.hpp"
#include "trace_index.hpp"

namespace segy {
namespace {

// Reads a block that the size checks have already placed inside the file.
SegyResult<std::span<const std::byte>> read_block(const ByteSource& source, std::uint64_t offset,
                                                  std::size_t length,
                                                  std::vector<std::byte>& scratch) {
  // With positioned reads the span points into the scratch buffer, so it is good only until the
  // next read that uses the same buffer.
  auto bytes = source.read(offset, length, scratch);
  if (!bytes) return std::unexpected(SegyError(errors::StdIoError{bytes.error()}));
  return *bytes;
}

// The scratch buffer dies with this call, so the byte is returned by value rather than as a span.
SegyResult<std::uint8_t> byte_at(const ByteSource& source, std::uint64_t offset) {
  std::vector<std::byte> scratch;
  auto bytes = read_block(source, offset, 1, scratch);
  if (!bytes) return std::unexpected(bytes.error());
  return std::to_integer<std::uint8_t>((*bytes)[0]);
}

// The number of extended textual headers from `start` on, all of which the file holds.
SegyResult<std::uint64_t> count_extended_headers(const ByteSource& source, std::uint64_t start,
                                                 const BinHeader& bin_header) {
  const std::uint64_t length = source.size();
  // The start is compared first so the subtraction cannot wrap, and dividing the remaining bytes
  // avoids a product of block count and block size that could overflow.
  const auto fits = [&](std::uint64_t blocks) {
    return start <= length && blocks <= (length - start) / kTextHeaderSize;
  };
  const std::uint64_t declared = bin_header.extended_header_count;
  if (declared != kExtendedHeadersUpToEndStanza) {
    if (!fits(declared)) return std::unexpected(SegyError(errors::SEGYTooShort{}));
    return declared;
  }
  // A variable number, closed by the stanza. The search looks no further than a count could
  // reach, so a file without the stanza is refused quickly, and it keeps no text meanwhile.
  std::vector<std::byte> scratch;
  // The counter is both the number of blocks read so far and the one-based number of the current
  // block. When the third block holds the stanza, the result is 3, so the closing block is counted
  // and the traces start after it.
  for (std::uint64_t blocks = 1; blocks < kExtendedHeadersUpToEndStanza && fits(blocks); ++blocks) {
    auto block =
        read_block(source, start + kTextHeaderSize * (blocks - 1), kTextHeaderSize, scratch);
    if (!block) return std::unexpected(block.error());
    if (holds_end_text_stanza(decode_text_header(*block))) return blocks;
  }
  return std::unexpected(SegyError(errors::SEGYTooShort{}));
}

}  // namespace

SegyResult<SegyFile> SegyFile::open(const std::filesystem::path& path, SegySettings settings,
                                    FileAccess access) {
  // Checked before the file is touched, so bad settings are reported ahead of any file error. The
  // overload below checks again because callers can also reach it directly with a source of their
  // own.
  if (auto valid = settings.validate(); !valid) return std::unexpected(valid.error());
  auto source = open_file_source(path, access);
  if (!source) return std::unexpected(source.error());
  return open(std::move(*source), std::move(settings));
}

SegyResult<SegyFile> SegyFile::open(std::unique_ptr<ByteSource> source, SegySettings settings) {
  if (auto valid = settings.validate(); !valid) return std::unexpected(valid.error());
  const std::uint64_t length = source->size();
  // The label test below reads the byte at index kTapeLabelSize, which exists only if the file is
  // at least one byte longer than a label.
  if (length < kTapeLabelSize + 1) return std::unexpected(SegyError(errors::FileTooShort{}));

  const auto first = byte_at(*source, 0);
  if (!first) return std::unexpected(first.error());
  const auto after_label = byte_at(*source, kTapeLabelSize);
  if (!after_label) return std::unexpected(after_label.error());
  // A textual header starts with the letter C. A label is assumed only when the first byte is not
  // a C but the byte just past a label's length is; a file with a C in both places is read as
  // having no label.
  const bool has_label = !counts_as_letter_c(*first) && counts_as_letter_c(*after_label);
  const std::uint64_t label_size = has_label ? kTapeLabelSize : 0;
  // The minimum is checked again with the label added, since a label shifts every later header by
  // its own size.
  if (length < kMinimumFileSize + label_size) {
    return std::unexpected(SegyError(errors::FileTooShort{}));
  }

  SegyFile file;
  std::vector<std::byte> scratch;
  if (has_label) {
    auto bytes = read_block(*source, 0, kTapeLabelSize, scratch);
    if (!bytes) return std::unexpected(bytes.error());
    auto label = decode_tape_label(*bytes);
    if (!label) return std::unexpected(label.error());
    file.tape_label_ = *label;
  }

  // The same scratch buffer serves every header here, so each block is decoded before the next one
  // is read.
  auto text = read_block(*source, label_size, kTextHeaderSize, scratch);
  if (!text) return std::unexpected(text.error());
  file.text_header_ = decode_text_header(*text);

  auto bin_bytes = read_block(*source, label_size + kTextHeaderSize, kBinHeaderSize, scratch);
  if (!bin_bytes) return std::unexpected(bin_bytes.error());
  auto bin_header = decode_bin_header(*bin_bytes, settings);
  if (!bin_header) return std::unexpected(bin_header.error());
  file.bin_header_ = *bin_header;

  // The order in the file is optional label, textual header, binary header, extended headers,
  // traces. Each start is the sum of the sizes before it.
  const std::uint64_t extended_start = label_size + kTextHeaderSize + kBinHeaderSize;
  auto extended_count = count_extended_headers(*source, extended_start, file.bin_header_);
  if (!extended_count) return std::unexpected(extended_count.error());
  const std::uint64_t first_trace = extended_start + kTextHeaderSize * *extended_count;
  // The count has already been checked against the file's length, so a false count in the header
  // cannot ask for more room than the file's own size justifies.
  file.extended_headers_.reserve(*extended_count);
  for (std::uint64_t i = 0; i < *extended_count; ++i) {
    auto block =
        read_block(*source, extended_start + kTextHeaderSize * i, kTextHeaderSize, scratch);
    if (!block) return std::unexpected(block.error());
    file.extended_headers_.push_back(decode_text_header(*block));
  }

  // The binary header is passed to be changed: with override_dim_z set, a successful walk replaces
  // its sample count and marks the traces as fixed length. From here on it may differ from what
  // the file stores.
  auto traces = detail::build_trace_index(*source, first_trace, file.bin_header_, settings);
  if (!traces) return std::unexpected(traces.error());
  file.traces_ = std::move(*traces);
  // The map refers to traces by position, so it is built once the index is complete. Reordering or
  // removing traces afterwards would make its lookups wrong.
  file.line_map_ = LineMap::build(file.traces_);
  // Ownership moves only now, because every step above still reads through the local pointer.
  file.source_ = std::move(source);
  file.settings_ = std::move(settings);
  return file;
}

std::vector<std::string> SegyFile::text_header_lines() const {
  return split_text_lines(text_header_);
}

const Trace* SegyFile::trace(std::size_t position) const noexcept {
  return position < traces_.size() ? &traces_[position] : nullptr;
}

// When several traces share the same pair of lines, this gives the last one in the index. The
// pointer refers into the file's own index and must not outlive it.
const Trace* SegyFile::trace_by_lines(std::int32_t crossline_no, std::int32_t inline_no) const {
  const auto position = line_map_.find(traces_, crossline_no, inline_no);
  return position ? &traces_[*position] : nullptr;
}

template <class LineOf>
std::optional<std::pair<std::size_t, std::size_t>> SegyFile::extremes(LineOf&& line_of) const {
  std::optional<std::pair<std::size_t, std::size_t>> result;
  line_map_.for_each([&](std::size_t position) {
    if (!result) {
      result.emplace(position, position);
      return;
    }
    const std::int32_t line = line_of(traces_[position]);
    if (line < line_of(traces_[result->first])) result->first = position;
    if (line > line_of(traces_[result->second])) result->second = position;
  });
  return result;
}

std::optional<std::pair<std::size_t, std::size_t>> SegyFile::inline_extremes() const {
  return extremes([](const Trace& t) { return t.inline_no; });
}

std::optional<std::pair<std::size_t, std::size_t>> SegyFile::crossline_extremes() const {
  return extremes([](const Trace& t) { return t.crossline_no; });
}

SegyResult<std::vector<float>> SegyFile::trace_data(const Trace& trace) const {
  // Exactly the trace's bytes: a single trace is no reason to read ahead.
  ReadWindow exact(*source_, 0);
  return trace_data(trace, exact);
}

SegyResult<std::vector<float>> SegyFile::trace_data(const Trace& trace, ReadWindow& window) const {
  std::vector<float> samples;
  if (auto read = trace_data(trace, window, samples); !read) return std::unexpected(read.error());
  return samples;
}

// Fills the caller's vector so its storage can be reused from trace to trace. The checks before
// the resize leave it untouched on failure; a failed read leaves it resized but without this
// trace's samples.
SegyResult<void> SegyFile::trace_data(const Trace& trace, ReadWindow& window,
                                      std::vector<float>& samples) const {
  const std::uint64_t length = source_->size();
  // Comparing with the bytes left after the start, rather than adding start and length, keeps a
  // huge value from wrapping round and passing.
  if (trace.data_start > length || trace.data_length > length - trace.data_start) {
    // Saturate so a record pointing past every possible end still reports a sensible need.
    const std::uint64_t needed = trace.data_length > UINT64_MAX - trace.data_start
                                     ? UINT64_MAX
                                     : trace.data_start + trace.data_length;
    return std::unexpected(SegyError(errors::ShortSEGY{length, needed}));
  }
  const SampleFormatCode format = bin_header_.sample_format_code;
  const std::size_t width = bytes_per_sample(format);
  if (trace.data_length % width != 0) {
    return std::unexpected(SegyError(errors::TraceDivisibility{trace.data_length, width, format}));
  }
  const auto decoder = SampleDecoder::choose(format, bin_header_.binary_flag_direction_is_le);
  if (!decoder) return std::unexpected(decoder.error());

  const std::size_t count = static_cast<std::size_t>(trace.data_length / width);
  const std::size_t step = settings_.step_by();
  // Rounds up, because the first sample is always kept: 1000 samples at a step of 3 give 333 + 1 =
  // 334 values, from indices 0, 3 and so on up to 999.
  samples.resize(count / step + (count % step != 0 ? 1 : 0));
  if (count == 0) return {};
  const auto bytes = window.read(trace.data_start, static_cast<std::size_t>(trace.data_length));
  if (!bytes) return std::unexpected(bytes.error());
  decoder->decode_strided(bytes->data(), count, step, samples.data());
  return {};
}

// The index counts stored samples and ignores the step setting, so it does not match positions in
// the output of trace_data when the step is above 1. Only the one sample is read: index 10 at a
// width of 4 covers bytes 40 to 43 of the trace.
SegyResult<float> SegyFile::trace_point(const Trace& trace, std::size_t index) const {
  const SampleFormatCode format = bin_header_.sample_format_code;
  const std::uint64_t width = bytes_per_sample(format);
  const std::uint64_t length = source_->size();
  const auto out_of_bounds = [&] {
    return std::unexpected(SegyError(errors::TracePointOutOfBounds{index}));
  };
  // Every bound is checked before it is added to, so no sum can wrap.
  if (index >= trace.data_length / width) return out_of_bounds();
  const std::uint64_t offset_in_trace = index * width;
  if (trace.data_start > length || offset_in_trace + width > length - trace.data_start) {
    return out_of_bounds();
  }
  const auto decoder = SampleDecoder::choose(format, bin_header_.binary_flag_direction_is_le);
  if (!decoder) return std::unexpected(decoder.error());
  std::vector<std::byte> scratch;
  const auto bytes = source_->read(trace.data_start + offset_in_trace, width, scratch);
  if (!bytes) return std::unexpected(SegyError(errors::StdIoError{bytes.error()}));
  return decoder->decode(*bytes);
}

// The index keeps only where the samples start, so the header is found by stepping back over the
// main and additional headers. Only the main header is then read and decoded.
SegyResult<TraceHeader> SegyFile::trace_header(const Trace& trace) const {
  const std::uint64_t headers = detail::trace_headers_size(bin_header_.additional_trace_headers);
  // A start smaller than the headers would make the subtraction below wrap to a huge offset.
  if (trace.data_start < headers) {
    return std::unexpected(SegyError(errors::TraceHeaderLength{trace.data_start}));
  }
  std::vector<std::byte> scratch;
  const auto bytes = source_->read(trace.data_start - headers, kTraceHeaderSize, scratch);
  if (!bytes) return std::unexpected(SegyError(errors::StdIoError{bytes.error()}));
  auto header = decode_trace_header(*bytes, bin_header_, settings_, 0);
  if (!header) return std::unexpected(header.error());
  // Line numbers and the sample count come from the index, which derived or replaced them.
  header->inline_no = trace.inline_no;
  header->crossline_no = trace.crossline_no;
  // In the index, a variable-length trace's own count of 0 has become the binary header's count,
  // and override_dim_z replaces any stored count.
  header->no_samples = trace.no_samples;
  return header;
}

}  // namespace segy
