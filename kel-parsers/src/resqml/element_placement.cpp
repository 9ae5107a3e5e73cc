// Runs placed by plain copies where both sides are contiguous, element by element at their steps
// where not.
#include "element_placement.hpp"

#include <hdf5.h>

#include <algorithm>
#include <cstring>

#include "hdf5_errors.hpp"

namespace kel_parsers::resqml::detail {
namespace {

// Elements converted in one call: the conversion's buffer stays small whatever a chunk holds.
constexpr std::size_t kStripElements = std::size_t{1} << 16;

// `count` elements of `Size` bytes, `from_step` bytes apart, to `to_step` bytes apart. The fixed
// size lets the compiler make each copy one move.
template <std::size_t Size>
void copy_each(std::byte* to, std::size_t to_step, const std::byte* from, std::size_t from_step,
               std::uint64_t count) {
  // Steps are in bytes, and a from_step of 0 repeats one element; memcpy also serves addresses not
  // aligned for the element's type.
  for (; count > 0; --count, to += to_step, from += from_step) std::memcpy(to, from, Size);
}

void copy_each(std::byte* to, std::size_t to_step, const std::byte* from, std::size_t from_step,
               std::uint64_t count, std::size_t size) {
  // Both sides packed: one copy does it, so 10 elements of 4 bytes move as 40 bytes.
  if (to_step == size && from_step == size) {
    std::memcpy(to, from, count * size);
    return;
  }
  switch (size) {
    case 1:
      return copy_each<1>(to, to_step, from, from_step, count);
    case 2:
      return copy_each<2>(to, to_step, from, from_step, count);
    case 4:
      return copy_each<4>(to, to_step, from, from_step, count);
    case 8:
      return copy_each<8>(to, to_step, from, from_step, count);
    default:
      for (; count > 0; --count, to += to_step, from += from_step) std::memcpy(to, from, size);
  }
}

kel_geometry::ErrorReport outside() {
  return refusal("A chunk's elements fall outside the read");
}

}  // namespace

// The initializers build on each other in the order the fields are declared, so that order must
// stay. H5Tequal is positive only for equal types; a failed comparison also takes the converting
// path. The strip has room for the larger of the two sizes because H5Tconvert works in place:
// 4-byte elements read as 8-byte ones into 800 bytes of output need 100 elements of 8 bytes.
Placement::Placement(Hdf5Handle::Id stored_type, Hdf5Handle::Id memory_type,
                     std::span<std::byte> output)
    : stored_type_(stored_type),
      memory_type_(memory_type),
      stored_size_(H5Tget_size(stored_type)),
      memory_size_(H5Tget_size(memory_type)),
      converts_(H5Tequal(stored_type, memory_type) <= 0),
      strip_elements_(
          converts_ ? std::min<std::size_t>(kStripElements, output.size() / memory_size_) : 0),
      strip_(std::make_unique_for_overwrite<std::byte[]>(strip_elements_ *
                                                         std::max(stored_size_, memory_size_))),
      output_(output) {}

std::expected<void, kel_geometry::ErrorReport> Placement::add(const std::byte* source,
                                                              std::uint64_t at, Step along) {
  // Checked before the loop below, which also relies on it: an empty output has a strip of no
  // elements, and a run with elements would never advance there.
  if (!fits(at, along)) return std::unexpected(outside());
  if (!converts_) {
    copy_each(output_.data() + at * memory_size_, along.output * memory_size_, source,
              along.source * stored_size_, along.length, memory_size_);
    return {};
  }
  std::uint64_t count = along.length;
  while (count > 0) {
    // A run longer than the room left is split: with 65,000 of 65,536 elements gathered, a run of
    // 1,000 gives 536 now and 464 after the flush.
    const std::size_t n = std::min<std::uint64_t>(count, strip_elements_ - gathered_);
    copy_each(strip_.get() + gathered_ * stored_size_, stored_size_, source,
              along.source * stored_size_, n, stored_size_);
    // Runs that follow each other in the strip and in the output are placed as one.
    if (!runs_.empty() && runs_.back().step == along.output &&
        runs_.back().at + runs_.back().count * along.output == at &&
        runs_.back().gathered_at + runs_.back().count == gathered_) {
      // A run at 0 of 10 elements with step 1, followed by one at 10, becomes a single run of 20.
      runs_.back().count += n;
    } else {
      runs_.push_back({at, along.output, gathered_, n});
    }
    gathered_ += n;
    source += n * along.source * stored_size_;
    at += n * along.output;
    count -= n;
    // Flushing as soon as the strip is full leaves room for at least one element on the next pass.
    if (gathered_ == strip_elements_) {
      if (auto placed = flush(); !placed) return placed;
    }
  }
  return {};
}

std::expected<void, kel_geometry::ErrorReport> Placement::fill(std::span<const std::byte> value,
                                                               std::uint64_t at, Step along) {
  if (!fits(at, along)) return std::unexpected(outside());
  // The value is already of the memory type, so it bypasses the strip and is written at once.
  std::byte* into = output_.data() + at * memory_size_;
  const bool zero =
      std::all_of(value.begin(), value.end(), [](std::byte b) { return b == std::byte{0}; });
  // Only adjacent elements can be cleared in one go; with a wider step memset would overwrite the
  // elements between them.
  if (zero && along.output == 1) {
    std::memset(into, 0, along.length * memory_size_);
    return {};
  }
  // The source step of 0 reads the same value for each element.
  copy_each(into, along.output * memory_size_, value.data(), 0, along.length, memory_size_);
  return {};
}

// Does nothing when no elements are gathered, as is the case throughout when the types are equal.
std::expected<void, kel_geometry::ErrorReport> Placement::flush() {
  if (gathered_ == 0) return {};
  if (H5Tconvert(stored_type_, memory_type_, gathered_, strip_.get(), nullptr, H5P_DEFAULT) < 0) {
    return std::unexpected(library_error("unable to convert data"));
  }
  for (const Run& run : runs_) {
    // After conversion the elements lie packed at the memory size: with 4 bytes stored and 8 in
    // memory, element 3 moves from byte 12 to byte 24.
    copy_each(output_.data() + run.at * memory_size_, run.step * memory_size_,
              strip_.get() + run.gathered_at * memory_size_, memory_size_, run.count, memory_size_);
  }
  runs_.clear();
  gathered_ = 0;
  return {};
}

// The selection's arithmetic keeps every run inside the output; this only makes sure of it.
bool Placement::fits(std::uint64_t at, const Step& along) const {
  const std::uint64_t elements = output_.size() / memory_size_;
  if (along.length == 0) return at <= elements;
  // A step of 0 would divide by zero below, and a start past the end would wrap the subtraction.
  if (along.output == 0 || at >= elements) return false;
  // Dividing avoids a product that could overflow. With 10 elements, a start of 1 and a step of 3,
  // (10 - 1 - 1) / 3 = 2, so up to 3 elements fit: 1, 4 and 7.
  return along.length - 1 <= (elements - 1 - at) / along.output;
}

}  // namespace kel_parsers::resqml::detail
