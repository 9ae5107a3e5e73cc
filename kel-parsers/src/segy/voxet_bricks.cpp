// A voxet too large for memory, through a temporary file: one pass over the file writes the
// traces in bricks, each brick layer after layer; each band is then read from its slice of every
// brick, one run of the temporary file per brick.
#include <algorithm>
#include <cstring>
#include <span>

#include "kel_parsers/segy/voxet_layers.hpp"

namespace kel_parsers::segy {
namespace {

using ::segy::Trace;

// Large enough that a slice takes few reads, small beside a band.
constexpr std::size_t kSliceBufferFloats = (std::size_t{1} << 20) / sizeof(float);

}  // namespace

void VoxetLayers::write_bricks() {
  auto file = TemporaryFile::create(kept_traces_ * layer_count_ * sizeof(float));
  if (!file) {
    fail_at(0, 0, std::move(file.error()));
    return;
  }
  bricks_.emplace(std::move(*file));
  values_ = band_memory_.hold(brick_slots_ * layer_count_);
  tile_.reset(values_, brick_slots_, layer_count_);
  std::uint64_t brick_first = 0;
  std::uint64_t next_slot = 0;
  read_kept_traces([&](std::uint64_t) -> std::optional<std::uint64_t> {
    if (next_slot - brick_first == brick_slots_) {
      if (!write_brick(brick_first, brick_slots_)) return std::nullopt;
      brick_first = next_slot;
    }
    return next_slot++ - brick_first;
  });
  if (bricks_ && next_slot > brick_first) {
    write_brick(brick_first, static_cast<std::size_t>(next_slot - brick_first));
  }
}

bool VoxetLayers::write_brick(std::uint64_t first_slot, std::size_t count) {
  tile_.write_out();
  // The last brick closes up its layers, so that the file holds its traces and nothing more.
  for (std::size_t layer = 1; count < brick_slots_ && layer < layer_count_; ++layer) {
    std::memmove(values_ + layer * count, values_ + layer * brick_slots_, count * sizeof(float));
  }
  const auto written =
      bricks_->write_at(first_slot * layer_count_ * sizeof(float),
                        std::as_bytes(std::span<const float>(values_, count * layer_count_)));
  if (written) return true;
  // Nothing is handed on; the room taken so far is given back at once.
  fail_at(0, 0, written.error());
  bricks_.reset();
  return false;
}

void VoxetLayers::read_band_from_bricks() {
  if (!bricks_) return;
  values_ = band_memory_.hold((band_end_ - band_first_) * positions_);
  brick_positions_.clear();
  brick_positions_.reserve(brick_slots_);
  // The bricks' traces are the kept traces in file order, as the pass that wrote them found them.
  std::uint64_t first_slot = 0;
  for (const Trace& trace : segy_->traces()) {
    const std::uint64_t position = table_->position_of(trace);
    if (!kept(trace, position)) continue;
    brick_positions_.push_back(position);
    if (brick_positions_.size() < brick_slots_) continue;
    if (!read_band_slice(first_slot)) return;
    first_slot += brick_slots_;
    brick_positions_.clear();
  }
  if (!brick_positions_.empty() && !read_band_slice(first_slot)) return;
  // The last band is read: the disk space goes back while its values are handed on.
  if (band_end_ == layer_count_) bricks_.reset();
}

bool VoxetLayers::read_band_slice(std::uint64_t first_slot) {
  const std::size_t count = brick_positions_.size();
  // A sorted file's brick holds neighbouring positions: each of its layers is one run of the band.
  const bool in_order = std::adjacent_find(brick_positions_.begin(), brick_positions_.end(),
                                           [](std::uint64_t a, std::uint64_t b) {
                                             return b != a + 1;
                                           }) == brick_positions_.end();
  const std::uint64_t total = std::uint64_t{band_end_ - band_first_} * count;
  const std::uint64_t start = first_slot * layer_count_ + std::uint64_t{band_first_} * count;
  slice_buffer_.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(total, kSliceBufferFloats)));
  for (std::uint64_t done = 0; done < total;) {
    const auto chunk =
        static_cast<std::size_t>(std::min<std::uint64_t>(slice_buffer_.size(), total - done));
    const auto read =
        bricks_->read_at((start + done) * sizeof(float),
                         std::as_writable_bytes(std::span<float>(slice_buffer_.data(), chunk)));
    if (!read) {
      fail_at(band_first_, 0, read.error());
      return false;
    }
    const float* from = slice_buffer_.data();
    auto layer = static_cast<std::size_t>(done / count);
    auto slot = static_cast<std::size_t>(done % count);
    for (std::size_t left = chunk; left > 0; slot = 0, ++layer) {
      const std::size_t run = std::min(count - slot, left);
      float* const to = values_ + layer * positions_;
      if (in_order) {
        std::memcpy(to + brick_positions_[slot], from, run * sizeof(float));
      } else {
        for (std::size_t i = 0; i < run; ++i) to[brick_positions_[slot + i]] = from[i];
      }
      from += run;
      left -= run;
    }
    done += chunk;
  }
  return true;
}

}  // namespace kel_parsers::segy
