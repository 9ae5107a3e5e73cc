// Views of the grid's HDF5 arrays by grid index, each checked against the grid before use so
// that no index can reach past the data a file supplied.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "kel_geometry/error.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/resqml/grid_layout.hpp"
#include "kel_parsers/resqml/hdf5_arrays.hpp"
#include "local_frame.hpp"

namespace kel_parsers::resqml::detail {

// The node coordinates: rank 4 as [k][j][i][xyz], rank 3 as [k][row][xyz] where a row is a
// pillar or, after the pillars, a split coordinate line. Every point comes out placed by the
// grid's local frame.
class NodeCoordinates {
 public:
  // Fails with "Unknown shape of the point array" for another rank, after a warning event
  // naming the shape, when the array holds fewer nodes than the grid, and when it holds another
  // number of node layers than Nk + 1: layers beyond them (gaps between layers) would shift
  // every cell below the first of them.
  [[nodiscard]] static std::expected<NodeCoordinates, kel_geometry::ErrorReport> over(
      DatasetArray<double> array, const GridLayout& layout, const LocalFrame& frame);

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
  // Fails unless the array has rank 3 and covers (Nk, Nj, Ni); larger arrays are read in part.
  [[nodiscard]] static std::expected<CellValues, kel_geometry::ErrorReport> over(
      DatasetArray<T> array, const GridLayout& layout, std::string_view what) {
    const auto& shape = array.shape;
    if (shape.size() != 3 || shape[0] < static_cast<std::uint64_t>(layout.nk) ||
        shape[1] < static_cast<std::uint64_t>(layout.nj) ||
        shape[2] < static_cast<std::uint64_t>(layout.ni)) {
      return std::unexpected(
          kel_geometry::ErrorReport::message(std::string(what) + " do not cover the grid's cells"));
    }
    return CellValues(std::move(array));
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
