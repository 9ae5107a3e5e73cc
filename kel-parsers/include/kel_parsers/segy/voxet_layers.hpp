// The voxet's values in its own order, one layer of samples after the other across the whole
// grid, read from a file that holds them trace after trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kel_parsers/segy/segy_grid.hpp"
#include "segy/error.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy {

// The trace of every (inline, crossline) position of the grid, or none: the last trace of the
// file with that pair, as the line map gives it. Positions count inline by inline, crossline by
// crossline within each. Dense where the survey is reasonably filled; a sparse survey with
// far-apart line numbers asks the line map instead, so memory stays in proportion to the file.
class TraceTable {
 public:
  TraceTable(const ::segy::SegyFile& segy, const LineRanges& lines);

  std::uint64_t xline_count() const { return xline_count_; }
  std::uint64_t inline_count() const { return inline_count_; }
  std::uint64_t position_count() const { return xline_count_ * inline_count_; }

  const ::segy::Trace* at(std::uint64_t inline_offset, std::uint64_t xline_offset) const;
  // The position of a trace's line pair.
  std::uint64_t position_of(const ::segy::Trace& trace) const;

 private:
  const ::segy::SegyFile* segy_;
  LineRanges lines_;
  std::uint64_t xline_count_;
  std::uint64_t inline_count_;
  std::vector<const ::segy::Trace*> dense_;
};

// Reads the layers k = 0, step, 2 step, ... below the sample count in bands of as many layers as
// fit a memory budget, each band in one pass over the file in file order. A value is missing
// where the grid has no trace and, for variable-length traces, beyond a trace's own samples;
// a sample that cannot be read fails at its place in the voxet's order, so everything before it
// can still be handed on as before.
class VoxetLayers {
 public:
  // Floats held at most, unless one layer of the grid alone needs more.
  static constexpr std::size_t kBandBytes = std::size_t{512} << 20;

  VoxetLayers(const ::segy::SegyFile& segy, const TraceTable& table, std::size_t sample_count,
              std::size_t step, std::size_t band_bytes = kBandBytes);

  std::size_t layer_count() const { return layer_count_; }

  // Makes the band that holds `layer` current; layers are asked for in increasing order.
  void load_band_of(std::size_t layer);

  // A layer of the current band across the grid's positions.
  class Layer {
   public:
    // How many positions, from the first, the layer can be read at; the position after them
    // holds the first sample that could not be read, in the voxet's order.
    std::uint64_t readable() const { return readable_; }
    // The samples from a readable position on, up to the first missing value or the end of the
    // readable positions; empty when the value at `position` itself is missing.
    std::span<const float> run_from(std::uint64_t position) const {
      std::uint64_t end = everywhere_ ? readable_ : position;
      while (end < readable_ && layer_ < present_layers_[end]) ++end;
      return {values_ + position, static_cast<std::size_t>(end - position)};
    }

   private:
    friend class VoxetLayers;
    Layer(std::size_t layer, std::uint64_t readable, bool everywhere,
          const std::uint32_t* present_layers, const float* values)
        : layer_(layer),
          readable_(readable),
          everywhere_(everywhere),
          present_layers_(present_layers),
          values_(values) {}
    std::size_t layer_;
    std::uint64_t readable_;
    // Whether every position holds a value, as in a full survey of fixed-length traces.
    bool everywhere_;
    const std::uint32_t* present_layers_;
    const float* values_;
  };

  // A layer of the current band.
  Layer layer(std::size_t layer) const;
  // Why the position after the readable ones of its layer could not be read.
  const ::segy::SegyError& failure() const { return failure_->error; }

 private:
  struct Failure {
    std::size_t layer;
    std::uint64_t position;
    ::segy::SegyError error;
  };

  // Memory for a band's values: whole pages that the system may back with large ones, so that
  // filling hundreds of megabytes costs few page faults; not cleared, since every value read is
  // written first.
  class BandMemory {
   public:
    BandMemory() = default;
    BandMemory(const BandMemory&) = delete;
    BandMemory& operator=(const BandMemory&) = delete;
    ~BandMemory();
    // Room for at least `count` floats; what was held before is lost.
    float* hold(std::size_t count);

   private:
    void* data_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // Decoded traces at neighbouring positions, as a sorted file gives them, written into the band
  // together: each layer then takes a run of values rather than one value per trace, four
  // layers of four traces at a time through vector registers where the target has them.
  class Tile {
   public:
    static constexpr std::size_t kRows = 64;
    // Empty, for a band of `positions` values per layer and traces of at most `width` layers.
    void reset(float* band, std::uint64_t positions, std::size_t width);
    // Room for the first `layers` layers of the trace at `position`. The rows held so far are
    // written out first when the tile is full or the trace does not continue them: the next
    // position, as deep.
    float* next_row(std::uint64_t position, std::size_t layers);
    // Writes the rows held into the band; empties the tile.
    void write_out();

   private:
    float* band_ = nullptr;
    std::uint64_t positions_ = 0;
    std::size_t width_ = 0;
    std::uint64_t first_ = 0;
    std::size_t layers_ = 0;
    std::size_t rows_ = 0;
    std::vector<float> values_;
  };

  // Whether the trace is the one the grid takes at its position, not one that a later trace
  // with the same line numbers replaces.
  bool holds(const ::segy::Trace& trace, std::uint64_t position) const;
  // The layers that hold a value at each position: all or, for variable-length traces, those
  // within the trace's own samples; none without a trace.
  void count_present_layers();
  void fill_band();
  void fail_at(std::size_t layer, std::uint64_t position, ::segy::SegyError error);

  const ::segy::SegyFile* segy_;
  const TraceTable* table_;
  std::size_t step_;
  std::size_t layer_count_;
  std::uint64_t positions_;
  std::size_t band_layers_;
  std::size_t band_first_ = 0;
  std::size_t band_end_ = 0;
  std::vector<std::uint32_t> present_layers_;
  // The layers that hold a value at every position.
  std::size_t layers_everywhere_ = 0;
  BandMemory band_memory_;
  float* values_ = nullptr;
  Tile tile_;
  std::optional<Failure> failure_;
};

}  // namespace kel_parsers::segy
