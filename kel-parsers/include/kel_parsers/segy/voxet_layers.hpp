// The voxet's values in its own order, one layer of samples after the other across the whole
// grid, read from a file that holds them trace after trace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/lib/temporary_file.hpp"
#include "kel_parsers/segy/segy_grid.hpp"
#include "kel_parsers/segy/segy_import.hpp"
#include "segy/error.hpp"
#include "segy/segy_file.hpp"

namespace kel_parsers::segy {

// The trace of every (inline, crossline) position of the grid, or none: of the traces with that
// pair, the one among `holders` (the choice where several traces share a node), else the last of
// the file, as the line map gives it. Positions count inline by inline, crossline by crossline
// within each. Dense where the survey is reasonably filled; a sparse survey with far-apart line
// numbers asks the line map instead, so memory stays in proportion to the file.
class TraceTable {
 public:
  TraceTable(const ::segy::SegyFile& segy, const LineRanges& lines,
             std::span<const ::segy::Trace* const> holders = {});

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
  // The holders by position, where the table is not dense.
  std::unordered_map<std::uint64_t, const ::segy::Trace*> sparse_holders_;
};

// Reads the layers k = 0, step, 2 step, ... below the sample count within a memory budget, reading
// the file once whatever the voxet's size. When every layer fits the budget, one pass over the
// file in file order fills them all. Otherwise that pass writes the traces, in bricks of as many
// as fit the budget, each brick layer after layer, to a temporary file, which is then read back
// once, band after band of as many layers as fit: the bands come from their slice of every brick
// rather than from another pass over the file, so a voxet of any size costs two reads of its
// samples. A value is missing where the grid has no trace and, for variable-length traces, beyond
// a trace's own samples; a sample that cannot be read fails at its place in the voxet's order, so
// everything before it can still be handed on as before.
class VoxetLayers {
 public:
  // The fewest layers that one read of a brick from the temporary file takes, so that a read
  // takes 32 bytes a trace of the brick at least and the reads number in proportion to the
  // voxet's size, however small the band limit makes the bands: thinner bands are read several
  // at a time and kept until their turn.
  static constexpr std::size_t kLayersARead = 8;

  // `band_bytes`: what a band, or a brick, holds at most, unless one layer of the grid alone or
  // one trace needs more; none for what the memory available allows (default_voxet_band_bytes).
  // Buffers of a fixed size come on top: the file's read window or the temporary file's read
  // buffer, 1 MiB, and the tile of 64 traces; so do, like the tables, the bricks' runs and, for
  // bands thinner than kLayersARead, the layers read ahead: at most 16 and 4 kLayersARead bytes a
  // trace.
  VoxetLayers(const ::segy::SegyFile& segy, const TraceTable& table, std::size_t sample_count,
              std::size_t step, std::optional<std::size_t> band_bytes);

  std::size_t layer_count() const { return layer_count_; }

  // Makes the band that holds `layer` current; layers are asked for in increasing order. The
  // first call reads the file.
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
  // Why the position after the readable ones of its layer could not be read: the sample's
  // SegyError, or the temporary file's error.
  const kel_geometry::ErrorReport& failure() const { return failure_->error; }

 private:
  struct Failure {
    std::size_t layer;
    std::uint64_t position;
    kel_geometry::ErrorReport error;
  };

  // Memory for a band's or a brick's values: whole pages that the system may back with large ones,
  // so that filling hundreds of megabytes costs few page faults; not cleared, since every value
  // read is written first.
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

  // Decoded traces at neighbouring positions, as a sorted file gives them, or at neighbouring
  // slots of a brick, written into the band or brick together: each layer then takes a run of
  // values rather than one value per trace, four layers of four traces at a time through vector
  // registers where the target has them.
  class Tile {
   public:
    static constexpr std::size_t kRows = 64;
    // Empty, for a band or brick of `positions` values per layer and traces of at most `width`
    // layers.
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
  // Whether the voxet takes any value from the trace.
  bool kept(const ::segy::Trace& trace, std::uint64_t position) const {
    return present_layers_[position] > 0 && holds(trace, position);
  }
  // The layers that hold a value at each position: all or, for variable-length traces, those
  // within the trace's own samples; none without a trace.
  void count_present_layers();
  bool all_in_memory() const { return band_layers_ >= layer_count_; }
  void read_all_layers();
  // One pass over the file in file order that decodes every kept trace's layers into the tile, at
  // the slot that `slot_of` gives for its position; `slot_of` gives none to end the pass.
  void read_kept_traces(
      const std::function<std::optional<std::uint64_t>(std::uint64_t position)>& slot_of);
  // Keeps the failure that comes first in the voxet's order; the report is made only for it, as
  // a file of broken traces can fail at every one.
  template <typename Error>
  void fail_at(std::size_t layer, std::uint64_t position, Error&& error) {
    if (failure_ && std::pair{failure_->layer, failure_->position} <= std::pair{layer, position}) {
      return;
    }
    failure_.emplace(
        Failure{layer, position, kel_geometry::ErrorReport(std::forward<Error>(error))});
  }

  // A run of a brick's slots whose traces lie at neighbouring positions of the grid: what one copy
  // fills of each of the brick's layers. A sorted file gives a few runs a brick, a shuffled one a
  // run a trace.
  struct BrickRun {
    std::uint64_t position;
    std::uint64_t length;
  };

  // The temporary file (voxet_bricks.cpp): brick b holds the kept traces b T to b T + T - 1 in
  // file order, T = brick_slots_, at b T L values from the start, L = layer_count_, and within
  // it layer l of its n traces at l n values. Filled by one pass over the file, which also indexes
  // the bricks' runs, then read band by band through that index.
  void write_bricks();
  // Adds the trace at `position` to the runs of the brick being filled, or starts its first run.
  void add_to_runs(std::uint64_t position, bool starts_brick);
  // Writes the brick filled so far, the `count` traces from kept trace `first_slot` on.
  bool write_brick(std::uint64_t first_slot, std::size_t count);
  void read_band_from_bricks();
  // Calls `visit(first_slot, slots, runs)` for each brick in turn, until it returns false.
  template <typename Visit>
  bool for_each_brick(Visit visit) const;

  // Places a brick's slice of a band, layer after layer and each layer in the brick's slot order,
  // into the band at the positions of the brick's runs, piece after piece as it is read.
  class SliceScatter {
   public:
    SliceScatter(float* band, std::uint64_t positions, std::span<const BrickRun> runs)
        : layer_(band), positions_(positions), runs_(runs) {}
    void take(const float* from, std::size_t count);

   private:
    float* layer_;
    std::uint64_t positions_;
    std::span<const BrickRun> runs_;
    std::size_t run_ = 0;
    std::uint64_t within_ = 0;
  };
  // Reads the current band's slice of the brick of `slots` traces from kept trace `first_slot` on.
  bool read_band_slice(std::uint64_t first_slot, std::uint64_t slots, SliceScatter& scatter);
  // Reads the slices of the bands from the current one on that one read of each brick takes.
  bool read_band_group();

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
  // The traces the voxet takes any value from.
  std::uint64_t kept_traces_ = 0;
  BandMemory band_memory_;
  float* values_ = nullptr;
  Tile tile_;
  std::optional<Failure> failure_;

  // What reading through the temporary file takes.
  std::size_t brick_slots_ = 0;
  std::optional<TemporaryFile> bricks_;
  // The runs of every brick in slot order; brick b's are those from brick_first_run_[b] to before
  // brick_first_run_[b + 1]. Held, like the tables above, in proportion to the traces.
  std::vector<BrickRun> brick_runs_;
  std::vector<std::size_t> brick_first_run_;
  std::vector<float> slice_buffer_;
  // Bands thinner than kLayersARead are read from each brick several at a time: the layers from
  // group_first_ to before group_end_, brick after brick, each brick's layer after layer. Held in
  // proportion to the traces, at most kLayersARead floats a trace.
  std::size_t bands_a_read_ = 1;
  std::size_t group_first_ = 0;
  std::size_t group_end_ = 0;
  std::vector<float> group_values_;
};

}  // namespace kel_parsers::segy
