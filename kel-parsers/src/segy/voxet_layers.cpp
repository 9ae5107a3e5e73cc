// Reading a voxet's layers: the trace table, the choice between holding every layer and going
// through a temporary file, and the pass over the traces in file order that both take.
#include "kel_parsers/segy/voxet_layers.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <new>

#include "kel_parsers/segy/voxet_band_limit.hpp"
#include "segy/samples.hpp"

namespace kel_parsers::segy {
namespace {

using ::segy::SegyFile;
using ::segy::Trace;

// Rounds up without forming a + b - 1, which could wrap: 10 samples at step 4 give 2 + 1 = 3
// layers, those of samples 0, 4 and 8. The divisor must not be zero.
std::size_t ceil_div(std::size_t a, std::size_t b) {
  return a / b + (a % b != 0 ? 1 : 0);
}

}  // namespace

// Picks one of two lookups. A grid that is not much larger than the trace count gets a flat array
// with one pointer per position; a sparse one keeps only the holders and leaves the other
// positions to the file's own line lookup.
TraceTable::TraceTable(const SegyFile& segy, const LineRanges& lines,
                       std::span<const Trace* const> holders)
    : segy_(&segy),
      lines_(lines),
      xline_count_(lines.xline_count()),
      inline_count_(lines.inline_count()) {
  constexpr std::uint64_t kSlotsPerTrace = 16;
  constexpr std::uint64_t kAlwaysDense = 1 << 16;
  const std::uint64_t limit = segy.trace_count() * kSlotsPerTrace + kAlwaysDense;
  // Dividing the limit avoids a product of the two counts that could overflow. With 1000 traces
  // the limit is 81536, so 200 inlines allow up to 407 crosslines in the flat array.
  if (xline_count_ <= limit / inline_count_) {
    dense_.assign(xline_count_ * inline_count_, nullptr);
    // File order, so the last trace of a pair wins, as in the line map.
    for (const Trace& trace : segy.traces()) dense_[position_of(trace)] = &trace;
    // Runs after the file-order pass so that a holder replaces whichever trace that pass left at
    // its position.
    for (const Trace* holder : holders) dense_[position_of(*holder)] = holder;
  } else {
    for (const Trace* holder : holders) sparse_holders_.emplace(position_of(*holder), holder);
  }
}

// The offsets count from the smallest line numbers and must lie within the ranges, since the flat
// array is indexed unchecked. A position without a trace gives null there. In the sparse case the
// holders are asked first, so they win here too.
const Trace* TraceTable::at(std::uint64_t inline_offset, std::uint64_t xline_offset) const {
  if (!dense_.empty()) return dense_[inline_offset * xline_count_ + xline_offset];
  if (!sparse_holders_.empty()) {
    const auto held = sparse_holders_.find(inline_offset * xline_count_ + xline_offset);
    if (held != sparse_holders_.end()) return held->second;
  }
  return segy_->trace_by_lines(static_cast<std::int32_t>(lines_.min_xline + xline_offset),
                               static_cast<std::int32_t>(lines_.min_inline + inline_offset));
}

// Crosslines run fastest. With minima of 100 and 200 and 50 crosslines, inline 102 and crossline
// 207 give 2 * 50 + 7 = 107. The line numbers are widened before subtracting, so that a wide range
// does not overflow 32 bits.
std::uint64_t TraceTable::position_of(const Trace& trace) const {
  // Every trace of the file lies within the line ranges, which its own line numbers span.
  return static_cast<std::uint64_t>(std::int64_t{trace.inline_no} - lines_.min_inline) *
             xline_count_ +
         static_cast<std::uint64_t>(std::int64_t{trace.crossline_no} - lines_.min_xline);
}

VoxetLayers::VoxetLayers(const SegyFile& segy, const TraceTable& table, std::size_t sample_count,
                         std::size_t step, std::optional<std::size_t> band_limit)
    : segy_(&segy),
      table_(&table),
      step_(step),
      layer_count_(ceil_div(sample_count, step)),
      positions_(table.position_count()) {
  // At least one position and one layer are assumed, so that an empty grid or a trace without
  // samples causes no division by zero below.
  const std::uint64_t layer_bytes = std::max<std::uint64_t>(positions_, 1) * sizeof(float);
  const std::uint64_t layers = std::max<std::size_t>(layer_count_, 1);
  const std::size_t band_bytes =
      band_limit
          ? *band_limit
          : default_voxet_band_bytes({.layers = layers * layer_bytes, .file = segy.file_length()});
  if (band_bytes / layer_bytes >= layers) {
    band_layers_ = static_cast<std::size_t>(layers);
  } else {
    // A brick has as many traces as fit in the band's bytes with all their layers, and at least
    // one. For 4,000,000 bytes, 1000 layers and 10,000 positions, that makes bricks of 1000 traces
    // and bands of 100 layers.
    brick_slots_ =
        static_cast<std::size_t>(std::max<std::uint64_t>(band_bytes / (layers * sizeof(float)), 1));
    band_layers_ = static_cast<std::size_t>(std::max<std::uint64_t>(band_bytes / layer_bytes, 1));
    // Thin bands are fetched several at a time, so that each brick is visited once per group and
    // not once per band.
    bands_a_read_ = std::max<std::size_t>(kLayersARead / band_layers_, 1);
  }
  count_present_layers();
}

// Compares addresses, not line numbers: of several traces with the same pair only the one the
// table returns passes. The division and remainder undo position_of.
bool VoxetLayers::holds(const Trace& trace, std::uint64_t position) const {
  return &trace == table_->at(position / table_->xline_count(), position % table_->xline_count());
}

// Counts for each position the layers its trace should have. Positions without a trace stay at
// zero, so a single hole in the grid brings layers_everywhere_ down to zero.
void VoxetLayers::count_present_layers() {
  present_layers_.assign(positions_, 0);
  const bool variable_length =
      segy_->bin_header().fixed_length_trace_flag == ::segy::FixedLengthTraces::No;
  for (const Trace& trace : segy_->traces()) {
    const std::uint64_t position = table_->position_of(trace);
    if (!holds(trace, position)) continue;
    // Only files with variable trace lengths use the trace's own sample count. Otherwise the full
    // count is expected, and read_kept_traces reports a trace that falls short of it.
    present_layers_[position] = static_cast<std::uint32_t>(
        variable_length ? std::min(layer_count_, ceil_div(trace.no_samples, step_)) : layer_count_);
  }
  layers_everywhere_ = present_layers_.empty()
                           ? 0
                           : *std::min_element(present_layers_.begin(), present_layers_.end());
  kept_traces_ = static_cast<std::uint64_t>(std::count_if(
      present_layers_.begin(), present_layers_.end(), [](std::uint32_t n) { return n > 0; }));
}

// Bands start at multiples of band_layers_: with 10 layers a band, layer 25 loads layers 20 to 29.
// The last band may be shorter. The temporary file is written on the first need and serves the
// bands after it.
void VoxetLayers::load_band_of(std::size_t layer) {
  if (layer >= band_first_ && layer < band_end_) return;
  band_first_ = layer - layer % band_layers_;
  band_end_ = std::min(layer_count_, band_first_ + band_layers_);
  if (all_in_memory()) {
    read_all_layers();
    return;
  }
  if (!bricks_) write_bricks();
  read_band_from_bricks();
}

// The slot of a trace is its grid position, so the tile writes straight to the final place. The
// closing write_out is needed because the tile still holds the last rows.
void VoxetLayers::read_all_layers() {
  values_ = band_memory_.hold(layer_count_ * positions_);
  tile_.reset(values_, positions_, layer_count_);
  read_kept_traces([](std::uint64_t position) { return std::optional(position); });
  tile_.write_out();
}

// Asks slot_of for a place once per kept trace, in file order, and ends the pass when it returns
// none. A damaged trace is reported and the pass goes on to the next.
void VoxetLayers::read_kept_traces(
    const std::function<std::optional<std::uint64_t>(std::uint64_t position)>& slot_of) {
  const auto& bin = segy_->bin_header();
  const auto decoder =
      ::segy::SampleDecoder::choose(bin.sample_format_code, bin.binary_flag_direction_is_le);
  const std::uint64_t width = ::segy::bytes_per_sample(bin.sample_format_code);
  const std::uint64_t file_length = segy_->file_length();
  // File order: the traces' bytes are read once each, front to back.
  ::segy::ReadWindow window = segy_->read_window();
  for (const Trace& trace : segy_->traces()) {
    const std::uint64_t position = table_->position_of(trace);
    // Nothing of this trace is wanted, or a later one of its pair replaces it.
    if (!kept(trace, position)) continue;
    // The slot is taken before the samples are checked, so an unreadable trace still has its place
    // in a brick.
    const auto slot = slot_of(position);
    if (!slot) return;
    const std::size_t present = present_layers_[position];
    // The samples that lie within both the trace and the file.
    const std::uint64_t in_file =
        trace.data_start <= file_length ? (file_length - trace.data_start) / width : 0;
    const std::uint64_t readable = std::min(trace.data_length / width, in_file);
    // Layers whose sample can be read: 30 readable samples at step 4 give 8 layers, samples 0 to
    // 28. If 10 were expected, the failure names layer 8 and sample 32, and the 8 layers before it
    // are still decoded.
    const std::size_t end = std::min<std::size_t>(present, ceil_div(readable, step_));
    if (end < present) {
      fail_at(end, position, ::segy::SegyError(::segy::errors::TracePointOutOfBounds{end * step_}));
    }
    if (end == 0) continue;
    if (!decoder) {
      fail_at(0, position, decoder.error());
      continue;
    }
    // Ends at the last sample needed, not a whole step after it: 8 layers at step 4 take 29
    // samples, where 32 could run past the trace's end.
    const std::size_t samples = (end - 1) * step_ + 1;
    const auto bytes = window.read(trace.data_start, static_cast<std::size_t>(samples * width));
    if (!bytes) {
      fail_at(0, position, bytes.error());
      continue;
    }
    decoder->decode_strided(bytes->data(), samples, step_, tile_.next_row(*slot, end));
  }
}

// The layer must lie in the band loaded last, as the values are addressed from band_first_. In the
// layer where a failure lies, only the positions before it count as readable.
VoxetLayers::Layer VoxetLayers::layer(std::size_t layer) const {
  const std::uint64_t readable =
      failure_ && failure_->layer == layer ? failure_->position : positions_;
  return Layer(layer, readable, layer < layers_everywhere_, present_layers_.data(),
               values_ + (layer - band_first_) * positions_);
}

VoxetLayers::BandMemory::~BandMemory() {
  if (data_ != nullptr) ::munmap(data_, bytes_);
}

// Reuses the mapping while it is large enough. Growing drops the old contents and invalidates
// pointers returned earlier, so callers must take the new one. At least one float is asked for
// because mmap rejects a length of zero.
float* VoxetLayers::BandMemory::hold(std::size_t count) {
  const std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(float);
  if (bytes <= bytes_) return static_cast<float*>(data_);
  // Unmapped before the new mapping is made, so that the two never take up memory together.
  if (data_ != nullptr) ::munmap(data_, bytes_);
  // A mapping starts on a page boundary, which the aligned stores in Tile::write_out rely on.
  data_ = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data_ == MAP_FAILED) {
    // Cleared before throwing, so that the destructor does not unmap the failed address.
    data_ = nullptr;
    bytes_ = 0;
    throw std::bad_alloc();
  }
  bytes_ = bytes;
  // Only advice: without large pages the memory works the same.
  ::madvise(data_, bytes_, MADV_HUGEPAGE);
  return static_cast<float*>(data_);
}

}  // namespace kel_parsers::segy
