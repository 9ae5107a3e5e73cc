// Elements of chunks placed in a read's output: copied as runs where the stored type is the
// target's own, converted run by run by the reader's own conversions where not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "element_format.hpp"
#include "kel_geometry/error.hpp"
#include "strided_runs.hpp"

namespace kel_parsers::resqml::detail {

class Placement {
 public:
  // Into `output`, elements of `target`, from elements stored as `format`.
  Placement(const ElementFormat& format, Target target, std::span<std::byte> output);

  // The run of `along.length` stored elements from `source`, `along.source` elements apart, for
  // the output's elements from `at` on, `along.output` apart.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> add(const std::byte* source,
                                                                   std::uint64_t at, Step along);
  // One element of the target, `value`, for the run of the output's elements from `at` on.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> fill(
      std::span<const std::byte> value, std::uint64_t at, Step along);
  // Whether elements are copied as stored: then a run whose neighbours stand side by side in the
  // stored bytes and in the output is one block of bytes in each.
  [[nodiscard]] bool copies() const { return !converts_; }
  [[nodiscard]] std::span<std::byte> output() const { return output_; }

  // Whether the run from `at` lies inside the output. The selection's arithmetic keeps every run
  // there; this only makes sure of it.
  [[nodiscard]] bool fits(std::uint64_t at, const Step& along) const;

 private:
  ElementFormat format_;
  Target target_;
  std::size_t stored_size_;
  std::size_t target_size_;
  bool converts_;  // else elements are placed as stored
  std::span<std::byte> output_;
};

}  // namespace kel_parsers::resqml::detail
