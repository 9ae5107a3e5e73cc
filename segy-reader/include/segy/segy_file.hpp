// SegyFile: an opened SEG-Y file with its headers, trace index and sample access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "segy/byte_source.hpp"
#include "segy/error.hpp"
#include "segy/headers.hpp"
#include "segy/line_map.hpp"
#include "segy/read_window.hpp"
#include "segy/settings.hpp"
#include "segy/trace.hpp"

namespace segy {

// Everything but the samples is decoded when the file is opened; samples are decoded from the
// file on request. Nothing changes after opening, so concurrent reads need no lock.
class SegyFile {
 public:
  // Validates the settings, then opens and indexes the file.
  static SegyResult<SegyFile> open(const std::filesystem::path& path, SegySettings settings,
                                   FileAccess access = FileAccess::Read);

  // The same from any byte source, for example bytes in memory.
  static SegyResult<SegyFile> open(std::unique_ptr<ByteSource> source, SegySettings settings);

  SegyFile(SegyFile&&) noexcept = default;
  SegyFile& operator=(SegyFile&&) noexcept = default;

  const BinHeader& bin_header() const noexcept { return bin_header_; }
  const std::optional<TapeLabel>& tape_label() const noexcept { return tape_label_; }
  const std::string& text_header() const noexcept { return text_header_; }
  // The textual header cut into lines of 80 characters.
  std::vector<std::string> text_header_lines() const;
  std::span<const std::string> extended_headers() const noexcept { return extended_headers_; }
  const SegySettings& settings() const noexcept { return settings_; }
  std::uint64_t file_length() const noexcept { return source_->size(); }

  std::span<const Trace> traces() const noexcept { return traces_; }
  std::size_t trace_count() const noexcept { return traces_.size(); }
  // The trace at an index position, or null.
  const Trace* trace(std::size_t position) const noexcept;
  // The last trace with this pair of line numbers, or null. The crossline comes first.
  const Trace* trace_by_lines(std::int32_t crossline_no, std::int32_t inline_no) const;
  // How many different pairs of line numbers the traces give: fewer than the traces where
  // several give the same pair.
  std::size_t line_pair_count() const noexcept { return line_map_.size(); }

  // Positions of a trace with the smallest and one with the largest line number among the
  // traces the line map holds; nothing when the index is empty.
  std::optional<std::pair<std::size_t, std::size_t>> inline_extremes() const;
  std::optional<std::pair<std::size_t, std::size_t>> crossline_extremes() const;

  // Every `step_by`-th sample of the trace, decoded to floats.
  SegyResult<std::vector<float>> trace_data(const Trace& trace) const;
  // The same through a window of the file (from `read_window`) that the next traces can be read
  // from as well: traces read in file order cost one read per window, not one per trace.
  SegyResult<std::vector<float>> trace_data(const Trace& trace, ReadWindow& window) const;
  // The same into `samples`, resized to the samples' count: one vector reused for trace after
  // trace is neither allocated nor cleared again.
  SegyResult<void> trace_data(const Trace& trace, ReadWindow& window,
                              std::vector<float>& samples) const;
  // A window for trace_data over this file; it must not outlive the file.
  ReadWindow read_window() const { return ReadWindow(*source_); }
  // One sample; `step_by` does not apply.
  SegyResult<float> trace_point(const Trace& trace, std::size_t index) const;
  // Every field of the trace's header, decoded from the file.
  SegyResult<TraceHeader> trace_header(const Trace& trace) const;

 private:
  SegyFile() = default;

  template <class LineOf>
  std::optional<std::pair<std::size_t, std::size_t>> extremes(LineOf&& line_of) const;

  std::unique_ptr<ByteSource> source_;
  std::optional<TapeLabel> tape_label_;
  std::string text_header_;
  std::vector<std::string> extended_headers_;
  BinHeader bin_header_;
  std::vector<Trace> traces_;
  LineMap line_map_;
  SegySettings settings_;
};

}  // namespace segy
