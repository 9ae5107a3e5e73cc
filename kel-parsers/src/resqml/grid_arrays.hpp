// Views of the grid's HDF5 arrays by grid index, each checked against the grid before use so
// that no index can reach past the data a file supplied.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/resqml/grid_layout.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "local_frame.hpp"

namespace kel_parsers::resqml::detail {

// Fails with "Unknown shape of the point array" for a rank other than 3 or 4, after a warning
// event naming the shape, when the array holds fewer nodes than the grid, and when it holds
// another number of node layers than Nk + 1: layers beyond them (gaps between layers) would
// shift every cell below the first of them. Looks at the shape alone, so that nothing is read
// from an array that cannot serve.
[[nodiscard]] std::expected<void, kel_geometry::ErrorReport> check_point_shape(
    const std::vector<std::uint64_t>& shape, const GridLayout& layout);

// The node coordinates: rank 4 as [k][j][i][xyz], rank 3 as [k][row][xyz] where a row is a
// pillar or, after the pillars, a split coordinate line. Every point comes out placed by the
// grid's local frame.
class NodeCoordinates {
 public:
  // Reads only what the grid uses of an array that passes check_point_shape: its nodes and, in
  // the rank-3 form, the rows before `rows_end` (split lines after the pillars), which the array
  // must hold.
  [[nodiscard]] static std::expected<NodeCoordinates, kel_geometry::ErrorReport> read(
      const OpenDataset& dataset, const GridLayout& layout, std::uint64_t rows_end,
      const LocalFrame& frame);

  [[nodiscard]] kel_geometry::Point node(std::int64_t i, std::int64_t j, std::int64_t k) const;
  // Rows exist only in the rank-3 form.
  [[nodiscard]] bool has_rows() const { return array_.shape.size() == 3; }
  [[nodiscard]] std::uint64_t row_count() const { return has_rows() ? array_.shape[1] : 0; }
  // k < layers and row < row_count(), checked by the caller.
  [[nodiscard]] kel_geometry::Point row(std::int64_t k, std::uint64_t row) const;

 private:
  NodeCoordinates(DatasetArray<double> array, std::int64_t pillars_per_row, const LocalFrame& frame)
      : array_(std::move(array)), pillars_per_row_(pillars_per_row), frame_(frame) {}
  [[nodiscard]] kel_geometry::Point at(std::uint64_t offset) const;

  DatasetArray<double> array_;
  std::int64_t pillars_per_row_;
  LocalFrame frame_;
};

// One value per cell, read at [k][j][i] of a three-dimensional array, or one value for all.
template <typename T>
class CellValues {
 public:
  static CellValues constant(T value) { return CellValues(value); }
  // Reads the block [Nk][Nj][Ni] of an array of rank 3 that covers (Nk, Nj, Ni); anything else
  // fails before a value is read. Larger arrays are read only where the grid has cells.
  [[nodiscard]] static std::expected<CellValues, kel_geometry::ErrorReport> read(
      const OpenDataset& dataset, const GridLayout& layout, std::string_view what) {
    const auto& shape = dataset.shape();
    const std::array<std::uint64_t, 3> cells{static_cast<std::uint64_t>(layout.nk),
                                             static_cast<std::uint64_t>(layout.nj),
                                             static_cast<std::uint64_t>(layout.ni)};
    if (shape.size() != 3 || shape[0] < cells[0] || shape[1] < cells[1] || shape[2] < cells[2]) {
      return std::unexpected(
          kel_geometry::ErrorReport::message(std::string(what) + " do not cover the grid's cells"));
    }
    auto array = dataset.read_block<T>(cells);
    if (!array) return std::unexpected(std::move(array.error()));
    return CellValues(std::move(*array));
  }

  // (i, j, k) inside the cell bound.
  [[nodiscard]] T at(std::int64_t i, std::int64_t j, std::int64_t k) const {
    if (!array_) return constant_;
    const auto& shape = array_->shape;
    const std::uint64_t offset =
        (static_cast<std::uint64_t>(k) * shape[1] + static_cast<std::uint64_t>(j)) * shape[2] +
        static_cast<std::uint64_t>(i);
    return array_->elements[offset];
  }

 private:
  explicit CellValues(T value) : constant_(value) {}
  explicit CellValues(DatasetArray<T> array) : array_(std::move(array)) {}

  std::optional<DatasetArray<T>> array_;
  T constant_{};
};

}  // namespace kel_parsers::resqml::detail
