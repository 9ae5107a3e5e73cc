// A voxet too large for memory, through a temporary file: one pass over the file writes the
// traces in bricks, each brick layer after layer, and notes where each brick's traces lie in the
// grid; each band is then read from its slice of every brick, one run of the temporary file per
// brick (or per few bands of thin ones), without looking at the file's traces again.
#include <algorithm>
#include <cstring>
#include <span>

#include "kel_parsers/segy/voxet_layers.hpp"

namespace kel_parsers::segy {
namespace {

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
  brick_runs_.clear();
  brick_first_run_.assign(1, 0);
  std::uint64_t brick_first = 0;
  std::uint64_t next_slot = 0;
  read_kept_traces([&](std::uint64_t position) -> std::optional<std::uint64_t> {
    if (next_slot - brick_first == brick_slots_) {
      if (!write_brick(brick_first, brick_slots_)) return std::nullopt;
      brick_first = next_slot;
      brick_first_run_.push_back(brick_runs_.size());
    }
    add_to_runs(position, next_slot == brick_first);
    return next_slot++ - brick_first;
  });
  if (bricks_ && next_slot > brick_first) {
    write_brick(brick_first, static_cast<std::size_t>(next_slot - brick_first));
    brick_first_run_.push_back(brick_runs_.size());
  }
}

void VoxetLayers::add_to_runs(std::uint64_t position, bool starts_brick) {
  if (!starts_brick) {
    BrickRun& last = brick_runs_.back();
    if (last.position + last.length == position) {
      ++last.length;
      return;
    }
  }
  brick_runs_.push_back({position, 1});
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
  if (bands_a_read_ > 1 && band_first_ >= group_end_ && !read_band_group()) return;
  const std::uint64_t group_layers = group_end_ - group_first_;
  for_each_brick(
      [&](std::uint64_t first_slot, std::uint64_t slots, std::span<const BrickRun> runs) {
        SliceScatter scatter(values_, positions_, runs);
        if (bands_a_read_ == 1) return read_band_slice(first_slot, slots, scatter);
        scatter.take(group_values_.data() + group_layers * first_slot +
                         std::uint64_t{band_first_ - group_first_} * slots,
                     static_cast<std::size_t>(std::uint64_t{band_end_ - band_first_} * slots));
        return true;
      });
  // The last band is read: the disk space and the index go back while its values are handed on.
  if (band_end_ == layer_count_) {
    bricks_.reset();
    brick_runs_ = {};
    brick_first_run_ = {};
    group_values_ = {};
  }
}

template <typename Visit>
bool VoxetLayers::for_each_brick(Visit visit) const {
  std::uint64_t first_slot = 0;
  for (std::size_t brick = 0; brick + 1 < brick_first_run_.size(); ++brick) {
    const std::span<const BrickRun> runs(brick_runs_.begin() + brick_first_run_[brick],
                                         brick_runs_.begin() + brick_first_run_[brick + 1]);
    std::uint64_t slots = 0;
    for (const BrickRun& run : runs) slots += run.length;
    if (!visit(first_slot, slots, runs)) return false;
    first_slot += slots;
  }
  return true;
}

bool VoxetLayers::read_band_slice(std::uint64_t first_slot, std::uint64_t slots,
                                  SliceScatter& scatter) {
  const std::uint64_t total = std::uint64_t{band_end_ - band_first_} * slots;
  const std::uint64_t start = first_slot * layer_count_ + std::uint64_t{band_first_} * slots;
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
    scatter.take(slice_buffer_.data(), chunk);
    done += chunk;
  }
  return true;
}

bool VoxetLayers::read_band_group() {
  group_first_ = band_first_;
  group_end_ = std::min(layer_count_, band_first_ + band_layers_ * bands_a_read_);
  const std::uint64_t group_layers = group_end_ - group_first_;
  group_values_.resize(static_cast<std::size_t>(group_layers * kept_traces_));
  return for_each_brick([&](std::uint64_t first_slot, std::uint64_t slots,
                            std::span<const BrickRun>) {
    const auto read = bricks_->read_at(
        (first_slot * layer_count_ + std::uint64_t{group_first_} * slots) * sizeof(float),
        std::as_writable_bytes(std::span<float>(group_values_.data() + group_layers * first_slot,
                                                static_cast<std::size_t>(group_layers * slots))));
    if (read) return true;
    fail_at(band_first_, 0, read.error());
    return false;
  });
}

void VoxetLayers::SliceScatter::take(const float* from, std::size_t count) {
  while (count > 0) {
    const BrickRun& target = runs_[run_];
    const auto part =
        static_cast<std::size_t>(std::min<std::uint64_t>(target.length - within_, count));
    std::memcpy(layer_ + target.position + within_, from, part * sizeof(float));
    from += part;
    count -= part;
    within_ += part;
    if (within_ < target.length) continue;
    within_ = 0;
    if (++run_ < runs_.size()) continue;
    run_ = 0;
    layer_ += positions_;
  }
}

}  // namespace kel_parsers::segy
