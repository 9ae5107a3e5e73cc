// The stack of SFS geometries that are open at the current point of the text, with the dimension
// of their coordinates, and the lookup of net vertices by their position.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_parsers/sfs/geometry_grammar.hpp"

namespace kel_parsers::sfs {

enum class Dimension : std::uint8_t { TwoD = 0, ThreeD = 1, Unset = 2 };

inline constexpr std::string_view kPushWithoutDimension =
    "wrong usage of Statemachine! /\n\t\t\t\tadding states disallowed for uninitialized "
    "dimensions, define dimensions first!";
inline constexpr std::string_view kDimensionNotSet =
    "Error occurred: ParseError(\"Asked for dimension when none was set\")";

class SfsStateMachine {
 public:
  // Pushing before the dimension is set is a fault of the caller, reported as an error.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> push_state(SfsGeometryState state);
  // The innermost state, removed; NoState for an empty stack. Popping the outermost state unsets
  // the dimension, so the next outermost head sets it afresh.
  SfsGeometryState pop_state();
  [[nodiscard]] std::optional<SfsGeometryState> current_state() const;
  [[nodiscard]] bool empty() const { return stack_.empty(); }

  // The first head of an outermost geometry fixes the dimension; a nested head of the other
  // dimension only warns "cant change dimension for sub-geometry".
  void set_dimension(bool is_3d);
  [[nodiscard]] Dimension dimension() const { return dimension_; }
  [[nodiscard]] std::expected<bool, kel_geometry::ErrorReport> is_3d() const;

 private:
  std::vector<SfsGeometryState> stack_;
  Dimension dimension_ = Dimension::Unset;
};

// The id recorded for a vertex position; "Vertexindex <position> not found" when there is none.
[[nodiscard]] std::expected<std::uint64_t, kel_geometry::ErrorReport> lookup_vertex(
    std::span<const std::uint64_t> vertex_ids, std::uint64_t position);

}  // namespace kel_parsers::sfs
