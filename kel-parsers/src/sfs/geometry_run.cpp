// The geometry grammar of SFS text driving the geometry factory.
#include "kel_parsers/sfs/geometry_run.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "failure.hpp"
#include "kel_helper/tracing.hpp"
#include "kel_parsers/sfs/text_window.hpp"
#include "kel_parsers/sfs/window_loop.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::sfs {
namespace {

using kel_geometry::ErrorReport;
using State = SfsGeometryState;

// The file code 9994 as a big-endian integer opens every shapefile main file.
constexpr std::array<std::byte, 4> kShapefileFileCode = {std::byte{0x00}, std::byte{0x00},
                                                         std::byte{0x27}, std::byte{0x0A}};

// A triangle's indices as a tuple of four, the fourth 0.
TokenResult<std::array<std::uint64_t, 4>> triangle_tuple(std::string_view text) {
  // The fourth place lets triangles and tetrahedra go through the same call that adds an index
  // tuple to the factory.
  auto indices = parse_triangle_indices(text);
  if (!indices) return std::unexpected(indices.error());
  const auto& [a, b, c] = indices->value;
  return TokenParsed<std::array<std::uint64_t, 4>>{indices->rest, {a, b, c, 0}};
}

// In these two states the point list is followed by an index list, which close_step opens.
bool is_net(State state) {
  return state == State::TriangleNet || state == State::TetrahedronNet;
}

}  // namespace

GeometryRun::GeometryRun(kel_geometry::GeometryCollection& collection, bool sfsplus)
    : factory_(collection), sfsplus_(sfsplus) {}

// Repeats the phases item, close and separator until a step asks for more text, finishes or fails.
// Steps cut what they have read off the front of text and return need_more before changing the
// phase, so a later call with more text resumes at the same piece. Once end_seen is true no step
// returns need_more, and the stalled_ flag is what stops rounds that consume nothing.
std::expected<RunProgress, ErrorReport> GeometryRun::advance(std::string_view& text,
                                                             bool end_seen) {
  while (true) {
    StepResult step;
    switch (phase_) {
      case Phase::item:
        step = item_step(text, end_seen);
        break;
      case Phase::close:
        step = close_step(text, end_seen);
        break;
      case Phase::separator:
        step = separator_step(text, end_seen);
        break;
    }
    if (!step) return std::unexpected(std::move(step.error()));
    if (*step == Step::need_more) return RunProgress::need_more;
    if (*step == Step::done) return RunProgress::done;
  }
}

GeometryRun::StepResult GeometryRun::item_step(std::string_view& text, bool end_seen) {
  // Without a state no geometry is open. Only here can the run finish, because an end of text
  // inside an open geometry has to be an error.
  const auto state = factory_.state_machine().current_state();
  if (!state) {
    text = skip_blank_text(text);
    if (text.empty()) return end_seen ? Step::done : Step::need_more;
    return header_step(text, end_seen, State::NoState);
  }
  switch (*state) {
    case State::Collection:
      return header_step(text, end_seen, *state);
    case State::Point:
    case State::LineString:
      return coordinate_step(text, end_seen, *state);
    case State::Polygon:
    case State::Triangle:
    case State::MultiLineString:
    case State::TriangleNet:
    case State::TetrahedronNet:
      // Rings, single lines and the point list of a net are all read as coordinate lists, so each
      // of them opens as a LineString.
      return opening_step(text, end_seen, State::LineString);
    case State::PolyhedralSurface:
    case State::Tin:
    case State::MultiPolygon:
      return opening_step(text, end_seen, State::Polygon);
    case State::MultiPoint:
      return opening_step(text, end_seen, State::Point);
    case State::TriangleIndexList:
    case State::TetrahedronIndexList:
      return index_step(text, end_seen, *state);
    case State::NoState:
      break;
  }
  return fail(kIncorrectMainGeometry);
}

// Reads one head and opens its geometry. The text moves on only after a complete head, so
// need_more leaves the head whole for the next try.
GeometryRun::StepResult GeometryRun::header_step(std::string_view& text, bool end_seen,
                                                 SfsGeometryState enclosing) {
  const bool outermost = enclosing == State::NoState;
  auto head = parse_geometry_header(text, enclosing, sfsplus_);
  if (!head) {
    if (head.error().kind == TokenStopKind::incomplete && !end_seen) return Step::need_more;
    // What follows the geometries of a file is no geometry at all.
    if (outermost && outermost_heads_ > 0 && head.error().message == kEarlyEndOfBuffer) {
      return fail(kUnparsableAtEnd);
    }
    return fail(head.error().message);
  }
  text = head->rest;
  stalled_ = false;
  // EMPTY heads count too, so unreadable text after a lone EMPTY is also reported as trailing
  // text.
  if (outermost) ++outermost_heads_;
  auto& machine = factory_.state_machine();
  if (head->value.state == State::NoState) {
    kel_helper::tracing::event(kel_helper::tracing::Level::info, kReaderTarget, "EMPTY set found");
    // An outermost EMPTY opens nothing, so it leaves the dimension to the next geometry.
    if (!outermost) machine.set_dimension(head->value.is_3d);
  } else {
    // Coordinate steps later ask the machine for this dimension to choose between two and three
    // numbers.
    machine.set_dimension(head->value.is_3d);
    if (auto started = factory_.start_geometry(head->value.state); !started) {
      return std::unexpected(std::move(started.error()));
    }
  }
  // An EMPTY inside a collection may be followed directly by the ")" of that collection, so the
  // close phase comes next for it as well.
  phase_ = Phase::close;
  return Step::go_on;
}

GeometryRun::StepResult GeometryRun::coordinate_step(std::string_view& text, bool end_seen,
                                                     SfsGeometryState state) {
  const auto is_3d = factory_.state_machine().is_3d();
  if (!is_3d) return std::unexpected(std::move(is_3d.error()));
  auto point = *is_3d ? parse_point_3d(text) : parse_point_2d(text);
  if (!point) {
    if (point.error().kind == TokenStopKind::incomplete && !end_seen) return Step::need_more;
    // At the end of the file an incomplete coordinate ends in the same error as a malformed one.
    return fail(*is_3d ? kNo3dCoordinate : kNo2dCoordinate);
  }
  // One point is taken per step and the ")" is left to close_step. "1 2,3 4)" thus takes two
  // rounds: the comma is consumed by the separator phase after the first point, the ")" by the
  // close phase after the second.
  if (state == State::LineString) {
    factory_.add_point(point->value);
    text = point->rest;
  } else {
    // A point's list holds one coordinate, closed at once.
    const std::string_view rest = point->rest;
    // Neither the factory nor the text has been touched yet, so reading the point again after
    // need_more does not add it twice.
    if (rest.empty() && !end_seen) return Step::need_more;
    if (rest.empty() || rest.front() != ')') return fail(kPointWithoutParen);
    factory_.add_point(point->value);
    // The point's own ")" is consumed here, so close_step sees what comes after it, such as the
    // ")" of an enclosing MultiPoint.
    text = rest.substr(1);
    if (auto ended = factory_.end_geometry(); !ended) {
      return std::unexpected(std::move(ended.error()));
    }
  }
  stalled_ = false;
  phase_ = Phase::close;
  return Step::go_on;
}

// Opens the next child if there is a "(", and otherwise lets the round go on, because the parent
// may be about to close. In "((1 2,3 4))" the inner ")" leads to the separator phase, which finds
// no comma; this step then finds no "(", and close_step takes the outer ")".
GeometryRun::StepResult GeometryRun::opening_step(std::string_view& text, bool end_seen,
                                                  SfsGeometryState child) {
  if (text.empty() && !end_seen) return Step::need_more;
  if (!text.empty() && text.front() == '(') {
    text.remove_prefix(1);
    stalled_ = false;
    if (auto started = factory_.start_geometry(child); !started) {
      return std::unexpected(std::move(started.error()));
    }
  } else {
    // Nothing was consumed so far in this round. A ")" or a separator clears the flag again;
    // without either, separator_step ends the run with an error.
    stalled_ = true;
  }
  phase_ = Phase::close;
  return Step::go_on;
}

GeometryRun::StepResult GeometryRun::index_step(std::string_view& text, bool end_seen,
                                                SfsGeometryState list) {
  const auto is_3d = factory_.state_machine().is_3d();
  if (!is_3d) return std::unexpected(std::move(is_3d.error()));
  // A net without z is refused before any of its indices are read.
  if (!*is_3d) return fail(kTwoDimensionalNet);
  auto tuple =
      list == State::TriangleIndexList ? triangle_tuple(text) : parse_tetrahedron_indices(text);
  if (!tuple) {
    if (tuple.error().kind == TokenStopKind::incomplete && !end_seen) return Step::need_more;
    return fail(kIncompleteIndex);
  }
  // As with coordinates, one tuple is added per round, and the close and separator phases decide
  // whether another follows.
  factory_.add_index_tuple(tuple->value);
  text = tuple->rest;
  stalled_ = false;
  phase_ = Phase::close;
  return Step::go_on;
}

// Takes at most one ")" and ends the innermost open geometry, so nested endings such as ")))" need
// several rounds.
GeometryRun::StepResult GeometryRun::close_step(std::string_view& text, bool end_seen) {
  if (text.empty() && !end_seen) return Step::need_more;
  // Set before the checks so that a missing ")" simply moves on to the separator; the branches
  // that finish a geometry override it.
  phase_ = Phase::separator;
  if (text.empty() || text.front() != ')') return Step::go_on;
  text.remove_prefix(1);
  stalled_ = false;
  const auto ended = factory_.end_geometry();
  if (!ended) return std::unexpected(std::move(ended.error()));
  const auto inner = factory_.state_machine().current_state();
  // Being back in a net means that one of its two lists has just ended. If it was the point list,
  // the index list is started and the separator phase then takes the comma between them; if it was
  // the index list, the net is complete.
  if (inner && is_net(*inner)) {
    const State index_list =
        *inner == State::TriangleNet ? State::TriangleIndexList : State::TetrahedronIndexList;
    if (*ended == index_list) {
      // One ")" closes both the index list and its net.
      if (auto net = factory_.end_geometry(); !net) {
        return std::unexpected(std::move(net.error()));
      }
      factory_.reset();
      phase_ = Phase::item;
      return Step::go_on;
    }
    if (auto started = factory_.start_geometry(index_list); !started) {
      return std::unexpected(std::move(started.error()));
    }
    return Step::go_on;
  }
  // A finished geometry goes straight to the next item without a separator phase, so a comma
  // between two outermost geometries is not skipped but reaches the head parser.
  if (factory_.finished()) {
    factory_.reset();
    phase_ = Phase::item;
  }
  return Step::go_on;
}

// A missing separator is no error in itself, since a ")" may come next, as at the end of a
// polygon's last ring. It becomes one only if the opening step of the same round consumed nothing
// either; going on would then repeat the same round forever.
GeometryRun::StepResult GeometryRun::separator_step(std::string_view& text, bool end_seen) {
  auto separator = parse_point_separator(text);
  if (separator) {
    text = separator->rest;
    stalled_ = false;
  } else if (separator.error().kind == TokenStopKind::incomplete && !end_seen) {
    return Step::need_more;
  } else if (stalled_) {
    return fail(kInfiniteLoop);
  }
  phase_ = Phase::item;
  return Step::go_on;
}

// Meant for after the run is done: there must be at least one part, and each part must hold
// geometry.
std::expected<void, ErrorReport> GeometryRun::check_parts() const {
  const auto& parts = factory_.parts();
  if (parts.empty()) return fail(kNoGeometries);
  if (!std::ranges::all_of(parts, holds_geometry)) return fail(kEmptyGeometry);
  return {};
}

std::expected<std::vector<OutputPart>, ErrorReport> read_geometry(
    ByteSource& file, kel_geometry::GeometryCollection& collection, SfsParseMode mode) {
  std::array<std::byte, 4> lead{};
  auto got = read_full(file, lead);
  if (!got) return std::unexpected(std::move(got.error()));
  // A file shorter than four bytes cannot match the code and is read as text.
  if (*got == lead.size() && lead == kShapefileFileCode) return fail(kBinaryShapefile);
  // The bytes already taken for the check are handed to the window as its first text; without them
  // the first keyword would lose its beginning.
  TextWindow window(file, std::string(reinterpret_cast<const char*>(lead.data()), *got));
  GeometryRun run(collection, mode == SfsParseMode::SfsPlus);
  if (auto read = run_to_end(window, run, kInfiniteLoop); !read) {
    return std::unexpected(std::move(read.error()));
  }
  if (auto checked = run.check_parts(); !checked)
    return std::unexpected(std::move(checked.error()));
  return run.parts();
}

}  // namespace kel_parsers::sfs
