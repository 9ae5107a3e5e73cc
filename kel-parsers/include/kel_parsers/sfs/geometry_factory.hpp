// Turns the events of an SFS geometry text (starts, coordinates, index tuples, ends) into the
// parts of a geometry collection: one part per outermost geometry, filled with points and
// segments, triangles or tetrahedra whenever an inner list ends.
//
// Written once against GeometryCollection: the upload collection streams each part to the
// server, the in-memory SubdividedGeometry keeps it (a navigation line).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "kel_geometry/error.hpp"
#include "kel_geometry/geometry_collection.hpp"
#include "kel_geometry/records.hpp"
#include "kel_parsers/sfs/geometry_grammar.hpp"
#include "kel_parsers/sfs/state_machine.hpp"

namespace kel_parsers::sfs {

enum class OutputPartKind : std::uint8_t { PointSet, Tin, MultiLine, Tetrahedral };

// What was sent to one part: vertices and primitives whose sending completed.
struct GeometryCounts {
  std::uint64_t vertices = 0;
  std::uint64_t primitives = 0;
  bool operator==(const GeometryCounts&) const = default;
};

// A part the factory opened, in the order of the outermost geometries.
struct OutputPart {
  OutputPartKind kind = OutputPartKind::PointSet;
  GeometryCounts counts;
  bool operator==(const OutputPart&) const = default;
};

// The part an outermost geometry opens and the name the part is created under; none for a
// polyhedral surface and the index lists.
struct PartOpening {
  OutputPartKind kind;
  std::string_view name;
};
[[nodiscard]] std::optional<PartOpening> part_opened_by(SfsGeometryState main_state);

// False for a part the server would receive empty: a point set without vertices, any other kind
// without vertices or without primitives.
[[nodiscard]] bool holds_geometry(const OutputPart& part);

inline constexpr std::string_view kTooManyClosingDelimiters =
    "Statestack empty but further data found! Too many closing delimiters in Parsed File?";
inline constexpr std::string_view kIncorrectMainGeometry =
    "incorrect main_geometry_state or sub_geometry";
inline constexpr std::string_view kTooFewTrianglePoints = "too few points to build a triangle";
inline constexpr std::string_view kTooFewTetrahedronPoints =
    "too few points to build a Tetrahedralsurface";
// A geometry collection as an outermost geometry.
inline constexpr std::string_view kCollectionNotImplemented = "not implemented";

class SfsFactory {
 public:
  explicit SfsFactory(kel_geometry::GeometryCollection& collection);

  [[nodiscard]] SfsStateMachine& state_machine() { return state_machine_; }
  [[nodiscard]] const SfsStateMachine& state_machine() const { return state_machine_; }

  // The coordinates and index tuples of the list being read; a triangle tuple has 0 as its
  // fourth index.
  void add_point(const kel_geometry::Point& point) { points_.push_back(point); }
  void add_index_tuple(const std::array<std::uint64_t, 4>& tuple) {
    index_tuples_.push_back(tuple);
  }

  // A state on an empty stack starts an outermost geometry and opens its part; nested states
  // only push. The dimension must be set first.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> start_geometry(
      SfsGeometryState state);
  // Pops the innermost state, sends what its list holds and returns the state.
  [[nodiscard]] std::expected<SfsGeometryState, kel_geometry::ErrorReport> end_geometry();

  // Set once the outermost geometry's own state has ended (not for an outermost point or line
  // string, which end through their list).
  [[nodiscard]] bool finished() const { return finished_; }
  // Empties the lists and forgets the outermost geometry.
  void reset();

  [[nodiscard]] SfsGeometryState main_geometry_state() const { return main_geometry_state_; }
  [[nodiscard]] const std::vector<OutputPart>& parts() const { return parts_; }

 private:
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> open_output_part(
      SfsGeometryState state);
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> finish_point();
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> finish_ring();
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> finish_net();
  // The last part of the collection as this factory opened it, when it has the kind.
  [[nodiscard]] OutputPart* current_part(OutputPartKind kind);
  // Sends the coordinate at `position` to the part and records its id.
  [[nodiscard]] std::expected<void, kel_geometry::ErrorReport> send_vertex(OutputPart* part,
                                                                           std::size_t position);
  void clear_lists();

  SfsStateMachine state_machine_;
  kel_geometry::GeometryCollection* collection_;
  std::vector<kel_geometry::Point> points_;
  std::vector<std::array<std::uint64_t, 4>> index_tuples_;
  SfsGeometryState main_geometry_state_ = SfsGeometryState::NoState;
  bool finished_ = false;
  std::vector<OutputPart> parts_;
  // Ids of the vertices sent in the current finishing step, by position in points_.
  std::vector<std::uint64_t> vertex_ids_;
};

}  // namespace kel_parsers::sfs
