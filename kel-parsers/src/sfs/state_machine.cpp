// The SFS geometry state stack and its dimension.
#include "kel_parsers/sfs/state_machine.hpp"

#include <fmt/format.h>

#include "kel_helper/tracing.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::sfs {

// Needs set_dimension first, also after the stack has run empty, because popping the last state
// clears the dimension.
std::expected<void, kel_geometry::ErrorReport> SfsStateMachine::push_state(SfsGeometryState state) {
  if (dimension_ == Dimension::Unset) {
    return std::unexpected(kel_geometry::ErrorReport::message(std::string(kPushWithoutDimension)));
  }
  stack_.push_back(state);
  return {};
}

SfsGeometryState SfsStateMachine::pop_state() {
  // An empty stack is no error here and leaves the dimension as it is.
  if (stack_.empty()) return SfsGeometryState::NoState;
  // Tested before the pop, while size 1 still means the last state. The next outermost geometry
  // can then choose its own dimension.
  if (stack_.size() == 1) dimension_ = Dimension::Unset;
  const SfsGeometryState state = stack_.back();
  stack_.pop_back();
  return state;
}

std::optional<SfsGeometryState> SfsStateMachine::current_state() const {
  if (stack_.empty()) return std::nullopt;
  return stack_.back();
}

// The first call wins until the stack empties: true followed by false stays 3D and logs a warning.
void SfsStateMachine::set_dimension(bool is_3d) {
  const Dimension given = is_3d ? Dimension::ThreeD : Dimension::TwoD;
  if (dimension_ == Dimension::Unset) {
    dimension_ = given;
  } else if (dimension_ != given) {
    kel_helper::tracing::event(kel_helper::tracing::Level::warn, kFactoryTarget,
                               "cant change dimension for sub-geometry");
  }
}

std::expected<bool, kel_geometry::ErrorReport> SfsStateMachine::is_3d() const {
  if (dimension_ == Dimension::Unset) {
    return std::unexpected(kel_geometry::ErrorReport::message(std::string(kDimensionNotSet)));
  }
  return dimension_ == Dimension::ThreeD;
}

std::expected<std::uint64_t, kel_geometry::ErrorReport> lookup_vertex(
    std::span<const std::uint64_t> vertex_ids, std::uint64_t position) {
  // Positions count from 0, so with three ids position 2 is found and position 3 fails.
  if (position >= vertex_ids.size()) {
    return std::unexpected(
        kel_geometry::ErrorReport::message(fmt::format("Vertexindex {} not found", position)));
  }
  return vertex_ids[position];
}

}  // namespace kel_parsers::sfs
