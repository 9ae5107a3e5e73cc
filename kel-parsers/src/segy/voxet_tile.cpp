// Decoded traces into a voxet band: from one row per trace to one run per layer.
#include <algorithm>

#include "kel_parsers/segy/voxet_layers.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kel_parsers::segy {
namespace {

#if defined(__SSE2__)
// Layers l to l + 3 of four rows `width` floats apart, as four runs of four values, one per
// layer, `positions` floats apart. A band is written once and read only after its whole pass,
// long after it would have left the cache: aligned runs bypass it, which also spares reading
// each line of the band before it is written.
void write_four_by_four(const float* rows, std::size_t width, float* runs, std::uint64_t positions,
                        bool aligned) {
  __m128 a = _mm_loadu_ps(rows);
  __m128 b = _mm_loadu_ps(rows + width);
  __m128 c = _mm_loadu_ps(rows + 2 * width);
  __m128 d = _mm_loadu_ps(rows + 3 * width);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  if (aligned) {
    _mm_stream_ps(runs, a);
    _mm_stream_ps(runs + positions, b);
    _mm_stream_ps(runs + 2 * positions, c);
    _mm_stream_ps(runs + 3 * positions, d);
  } else {
    _mm_storeu_ps(runs, a);
    _mm_storeu_ps(runs + positions, b);
    _mm_storeu_ps(runs + 2 * positions, c);
    _mm_storeu_ps(runs + 3 * positions, d);
  }
}
#endif

}  // namespace

void VoxetLayers::Tile::reset(float* band, std::uint64_t positions, std::size_t width) {
  band_ = band;
  positions_ = positions;
  width_ = width;
  rows_ = 0;
  values_.resize(kRows * width);
}

float* VoxetLayers::Tile::next_row(std::uint64_t position, std::size_t layers) {
  if (rows_ == kRows || (rows_ > 0 && (position != first_ + rows_ || layers != layers_))) {
    write_out();
  }
  if (rows_ == 0) {
    first_ = position;
    layers_ = layers;
  }
  return values_.data() + rows_++ * width_;
}

void VoxetLayers::Tile::write_out() {
  if (rows_ == 0) return;
  float* const runs = band_ + first_;
  std::size_t l = 0;
#if defined(__SSE2__)
  const std::size_t blocks = rows_ - rows_ % 4;
  // The band's memory starts on a page.
  const bool aligned = positions_ % 4 == 0 && first_ % 4 == 0;
  for (; blocks > 0 && l + 4 <= layers_; l += 4) {
    for (std::size_t r = 0; r < blocks; r += 4) {
      write_four_by_four(&values_[r * width_ + l], width_, runs + l * positions_ + r, positions_,
                         aligned);
    }
    for (std::size_t r = blocks; r < rows_; ++r) {
      for (std::size_t k = l; k < l + 4; ++k) runs[k * positions_ + r] = values_[r * width_ + k];
    }
  }
  // What was written past the cache is in memory before the band is read.
  _mm_sfence();
#endif
  for (; l < layers_; ++l) {
    for (std::size_t r = 0; r < rows_; ++r) runs[l * positions_ + r] = values_[r * width_ + l];
  }
  rows_ = 0;
}

}  // namespace kel_parsers::segy
