// Elements of chunks placed in a read's output: runs of stored elements gathered into a strip,
// converted together by the library, then placed; copied straight into the output where the
// stored type is the memory type.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "strided_runs.hpp"

namespace kel_parsers::resqml::detail {

class Placement {
 public:
  // Into `output`, elements of `memory_type`, from elements stored as `stored_type`; both stay
  // open while the placement is used. Call under the HDF5 lock.
  Placement(Hdf5Handle::Id stored_type, Hdf5Handle::Id memory_type, std::span<std::byte> output);

  // The run of `along.length` stored elements from `source`, `along.source` elements apart, for
  // the output's elements from `at` on, `along.output` apart.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> add(const std::byte* source,
                                                                   std::uint64_t at, Step along);
  // One element of the memory type, `value`, for the run of the output's elements from `at` on.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> fill(
      std::span<const std::byte> value, std::uint64_t at, Step along);
  // Converts what is gathered and places it; call after the last run.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> flush();

 private:
  struct Run {
    std::uint64_t at;
    std::uint64_t step;
    std::size_t gathered_at;
    std::size_t count;
  };
  [[nodiscard]] bool fits(std::uint64_t at, const Step& along) const;

  Hdf5Handle::Id stored_type_;
  Hdf5Handle::Id memory_type_;
  std::size_t stored_size_;
  std::size_t memory_size_;
  bool converts_;               // else elements are placed as stored
  std::size_t strip_elements_;  // no more than the read takes; none without conversion
  std::unique_ptr<std::byte[]> strip_;
  std::vector<Run> runs_;
  std::size_t gathered_ = 0;
  std::span<std::byte> output_;
};

}  // namespace kel_parsers::resqml::detail
