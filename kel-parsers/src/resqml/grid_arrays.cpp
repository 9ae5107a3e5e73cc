// Node coordinates by node or by row.
#include "grid_arrays.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "kel_helper/tracing.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::resqml::detail {
namespace {

constexpr std::string_view kUnknownShape = "Unknown shape of the point array";

std::string shape_text(const std::vector<std::uint64_t>& shape) {
  return fmt::format("[{}]", fmt::join(shape, ", "));
}

bool covers(std::uint64_t have, std::int64_t need) {
  return have >= static_cast<std::uint64_t>(need);
}

}  // namespace

std::expected<void, kel_geometry::ErrorReport> check_point_shape(
    const std::vector<std::uint64_t>& shape, const GridLayout& layout) {
  const std::int64_t nx = layout.ni + 1, ny = layout.nj + 1, nz = layout.nk + 1;
  bool fits = false;
  if (shape.size() == 4) {
    fits =
        covers(shape[0], nz) && covers(shape[1], ny) && covers(shape[2], nx) && covers(shape[3], 3);
  } else if (shape.size() == 3) {
    fits = covers(shape[0], nz) && shape[1] >= layout.pillar_count && covers(shape[2], 3);
  } else {
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, kTraceTarget, "{} shape={}",
                               kUnknownShape, shape_text(shape));
    return std::unexpected(kel_geometry::ErrorReport::message(std::string(kUnknownShape)));
  }
  if (!fits) {
    return std::unexpected(kel_geometry::ErrorReport::message(fmt::format(
        "The point array of shape {} does not cover the grid's nodes", shape_text(shape))));
  }
  if (shape[0] != static_cast<std::uint64_t>(nz)) {
    return std::unexpected(kel_geometry::ErrorReport::message(
        fmt::format("The point array of shape {} holds {} node layers, not the grid's Nk + 1 = {}",
                    shape_text(shape), shape[0], nz)));
  }
  return {};
}

std::expected<NodeCoordinates, kel_geometry::ErrorReport> NodeCoordinates::read(
    const OpenDataset& dataset, const GridLayout& layout, std::uint64_t rows_end,
    const LocalFrame& frame) {
  const auto& shape = dataset.shape();
  if (auto checked = check_point_shape(shape, layout); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const auto nz = static_cast<std::uint64_t>(layout.nk + 1);
  std::vector<std::uint64_t> extent;
  if (shape.size() == 4) {
    extent = {nz, static_cast<std::uint64_t>(layout.nj + 1),
              static_cast<std::uint64_t>(layout.ni + 1), 3};
  } else {
    extent = {nz, std::max(layout.pillar_count, rows_end), 3};
  }
  auto array = dataset.read_block<double>(extent);
  if (!array) return std::unexpected(std::move(array.error()));
  return NodeCoordinates(std::move(*array), layout.ni + 1, frame);
}

kel_geometry::Point NodeCoordinates::at(std::uint64_t offset) const {
  const auto& e = array_.elements;
  return frame_.place({e[offset], e[offset + 1], e[offset + 2]});
}

kel_geometry::Point NodeCoordinates::node(std::int64_t i, std::int64_t j, std::int64_t k) const {
  const auto& s = array_.shape;
  if (s.size() == 4) {
    const auto uk = static_cast<std::uint64_t>(k), uj = static_cast<std::uint64_t>(j),
               ui = static_cast<std::uint64_t>(i);
    return at(((uk * s[1] + uj) * s[2] + ui) * s[3]);
  }
  return row(k, static_cast<std::uint64_t>(pillars_per_row_ * j + i));
}

kel_geometry::Point NodeCoordinates::row(std::int64_t k, std::uint64_t row) const {
  const auto& s = array_.shape;
  return at((static_cast<std::uint64_t>(k) * s[1] + row) * s[2]);
}

}  // namespace kel_parsers::resqml::detail
