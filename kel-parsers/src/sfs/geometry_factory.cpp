// The SFS geometry factory: nesting, part opening and the sending of finished lists.
#include "kel_parsers/sfs/geometry_factory.hpp"

#include <algorithm>

#include "failure.hpp"
#include "kel_helper/tracing.hpp"
#include "trace_targets.hpp"

namespace kel_parsers::sfs {
namespace {

using kel_geometry::ErrorReport;
using Result = std::expected<void, ErrorReport>;
using State = SfsGeometryState;

// The message goes in as an argument, not as the format, so braces in it are printed as they are.
void warn(std::string_view message) {
  kel_helper::tracing::event(kel_helper::tracing::Level::warn, kFactoryTarget, "{}", message);
}

bool same_coordinates(const kel_geometry::Point& a, const kel_geometry::Point& b) {
  // Exact: a NaN differs from everything.
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Turns the result of a push into success or failure and raises the count only on success, so the
// counts match what the collection accepted. The returned id is dropped; send_vertex handles
// vertices whose ids are needed later.
Result counted(std::expected<std::uint64_t, ErrorReport> sent, std::uint64_t& count) {
  if (!sent) return std::unexpected(std::move(sent.error()));
  ++count;
  return {};
}

}  // namespace

// Decides by the outermost geometry alone which kind of part is opened. Polygons go with
// tetrahedra, because finish_ring reads the first four coordinates of a polygon's ring as a
// tetrahedron's corners. States without a part of their own give none.
std::optional<PartOpening> part_opened_by(SfsGeometryState main_state) {
  switch (main_state) {
    case State::Point:
    case State::MultiPoint:
      return PartOpening{OutputPartKind::PointSet, "Point-Metadata"};
    case State::LineString:
    case State::MultiLineString:
      return PartOpening{OutputPartKind::MultiLine, "Multiline-Metadata"};
    case State::Polygon:
    case State::MultiPolygon:
    case State::TetrahedronNet:
      return PartOpening{OutputPartKind::Tetrahedral, "Tetrahedral-Metadata"};
    case State::Triangle:
    case State::Tin:
    case State::TriangleNet:
      return PartOpening{OutputPartKind::Tin, "Tin-Metadata"};
    default:
      return std::nullopt;
  }
}

// Vertices suffice only for a point set. A line string of one coordinate sends one vertex and no
// segment, so its part does not count as holding geometry.
bool holds_geometry(const OutputPart& part) {
  if (part.counts.vertices == 0) return false;
  return part.kind == OutputPartKind::PointSet || part.counts.primitives != 0;
}

// Keeps only a pointer, so the collection must outlive the factory.
SfsFactory::SfsFactory(kel_geometry::GeometryCollection& collection) : collection_(&collection) {}

// Leaves vertex_ids_ alone: finish_ring and finish_net empty it themselves before they send
// anything.
void SfsFactory::clear_lists() {
  points_.clear();
  index_tuples_.clear();
}

// Forgets the finished geometry but not the opened parts, whose kinds and counts remain in parts_.
void SfsFactory::reset() {
  clear_lists();
  main_geometry_state_ = State::NoState;
  finished_ = false;
}

// Only an outermost geometry sets the main state and opens a part. Anything started inside it is
// merely pushed, and the state machine decides whether that nesting is allowed.
Result SfsFactory::start_geometry(SfsGeometryState state) {
  // The reset waits for the next start, so the main state can still be read after a geometry has
  // ended.
  if (finished_) reset();
  if (!state_machine_.empty()) return state_machine_.push_state(state);
  if (state == State::Collection) return fail(kCollectionNotImplemented);
  main_geometry_state_ = state;
  if (auto opened = open_output_part(state); !opened) return opened;
  return state_machine_.push_state(state);
}

// A state without a part is no error and leaves the collection untouched.
Result SfsFactory::open_output_part(SfsGeometryState state) {
  const auto opening = part_opened_by(state);
  if (!opening) return {};
  collection_->set_part_name(opening->name);
  Result created;
  switch (opening->kind) {
    case OutputPartKind::PointSet:
      created = collection_->create_pointset({});
      break;
    case OutputPartKind::MultiLine:
      created = collection_->create_multi_line({});
      break;
    case OutputPartKind::Tetrahedral:
      created = collection_->create_tetrahedral({});
      break;
    case OutputPartKind::Tin:
      created = collection_->create_tin({});
      break;
  }
  if (!created) return created;
  // Recorded only once the collection has made the part, so that a failed creation leaves no entry
  // for current_part to find.
  parts_.push_back(OutputPart{opening->kind, {}});
  return {};
}

// Ending a state is what sends the collected lists. The state is popped first, so it is gone even
// if sending then fails. On success the caller gets the state that ended.
std::expected<SfsGeometryState, ErrorReport> SfsFactory::end_geometry() {
  if (state_machine_.empty()) return fail(kTooManyClosingDelimiters);
  const State ended = state_machine_.pop_state();
  Result finishing;
  switch (ended) {
    // The index list closes a net: by then its coordinates and its index tuples are both
    // collected, and finish_net sends them together.
    case State::TriangleIndexList:
    case State::TetrahedronIndexList:
      finishing = finish_net();
      break;
    case State::LineString:
      // The vertex list of a net stays collected until its index list has been read.
      if (main_geometry_state_ != State::TriangleNet &&
          main_geometry_state_ != State::TetrahedronNet) {
        finishing = finish_ring();
      }
      break;
    case State::Point:
      finishing = finish_point();
      break;
    default:
      // Marks the end of the outermost geometry, not of a nested one. A main point or line string
      // ends in its own case above and never gets here; its lists are cleared on success, and the
      // next start overwrites the main state.
      if (main_geometry_state_ != State::NoState && main_geometry_state_ == ended) {
        finished_ = true;
      }
      break;
  }
  if (!finishing) return std::unexpected(std::move(finishing.error()));
  return ended;
}

// Gives null when no part is open or the last one is of another kind; the callers then push
// nothing to the collection.
OutputPart* SfsFactory::current_part(OutputPartKind kind) {
  // The collection's last part is the one this factory opened last.
  if (parts_.empty() || parts_.back().kind != kind) return nullptr;
  return &parts_.back();
}

// Appends the id the collection assigns, so that entry i of vertex_ids_ belongs to points_[i] as
// long as the positions are sent in order from zero. Without a part no id is added.
Result SfsFactory::send_vertex(OutputPart* part, std::size_t position) {
  if (part == nullptr) return {};
  auto id = collection_->push_point(points_[position]);
  if (!id) return std::unexpected(std::move(id.error()));
  vertex_ids_.push_back(*id);
  ++part->counts.vertices;
  return {};
}

// Sends one vertex for each point, also within a multipoint, whose points end one by one. An empty
// point is skipped with a warning and does not fail the geometry.
Result SfsFactory::finish_point() {
  if (main_geometry_state_ != State::Point && main_geometry_state_ != State::MultiPoint) {
    return fail(kIncorrectMainGeometry);
  }
  if (points_.empty()) {
    warn("found EMPTY point");
  } else if (OutputPart* part = current_part(OutputPartKind::PointSet)) {
    // Only the first coordinate of a point's list is its position.
    if (auto sent = counted(collection_->push_point(points_.front()), part->counts.vertices);
        !sent) {
      return sent;
    }
  }
  clear_lists();
  return {};
}

// Every coordinate list ends here as a line string, and the main state decides what it becomes: a
// chain of segments, one triangle or one tetrahedron. Each ring sends its own vertices, so
// neighbouring triangles of a TIN do not share any.
Result SfsFactory::finish_ring() {
  vertex_ids_.clear();
  const std::size_t n = points_.size();
  switch (main_geometry_state_) {
    case State::LineString:
    case State::MultiLineString: {
      OutputPart* part = current_part(OutputPartKind::MultiLine);
      // Each vertex after the first is joined to the one before it: coordinates 0, 1 and 2 give
      // the segments 0-1 and 1-2. The vertex is sent first, because the segment needs its id.
      for (std::size_t i = 0; i < n; ++i) {
        if (auto sent = send_vertex(part, i); !sent) return sent;
        if (i == 0) continue;
        auto from = lookup_vertex(vertex_ids_, i - 1);
        if (!from) return std::unexpected(std::move(from.error()));
        auto to = lookup_vertex(vertex_ids_, i);
        if (!to) return std::unexpected(std::move(to.error()));
        if (part == nullptr) continue;
        if (auto sent = counted(collection_->push_segment(kel_geometry::new_segment(*from, *to)),
                                part->counts.primitives);
            !sent) {
          return sent;
        }
      }
      break;
    }
    case State::Triangle:
    case State::Tin: {
      OutputPart* part = current_part(OutputPartKind::Tin);
      // Sends at most three vertices, so the fourth coordinate that closes a ring does not become
      // a second vertex at the first one's place.
      for (std::size_t i = 0; i < std::min<std::size_t>(n, 3); ++i) {
        if (auto sent = send_vertex(part, i); !sent) return sent;
      }
      // Two coordinates pass this check and fail the lookup of the third below.
      if (n < 2) return fail(kTooFewTrianglePoints);
      std::array<std::uint64_t, 3> ids{};
      for (std::size_t k = 0; k < 3; ++k) {
        auto id = lookup_vertex(vertex_ids_, k);
        if (!id) return std::unexpected(std::move(id.error()));
        ids[k] = *id;
      }
      if (part != nullptr) {
        if (auto sent = counted(
                collection_->push_triangle(kel_geometry::new_triangle(ids[0], ids[1], ids[2])),
                part->counts.primitives);
            !sent) {
          return sent;
        }
      }
      // The triangle has already been sent, so an unclosed ring only draws a warning. Three
      // coordinates without a closing one are accepted silently.
      if (n == 4 && !same_coordinates(points_[3], points_[0])) {
        warn("4th point doesnt match 1st point");
      }
      if (n > 4) warn("too many vertices for triangle");
      break;
    }
    case State::Polygon:
    case State::MultiPolygon: {
      OutputPart* part = current_part(OutputPartKind::Tetrahedral);
      // The first four coordinates are the corners; any further ones are left out of the
      // collection and only draw the warning below.
      for (std::size_t i = 0; i < std::min<std::size_t>(n, 4); ++i) {
        if (auto sent = send_vertex(part, i); !sent) return sent;
      }
      // Three coordinates pass this check and fail the lookup of the fourth below.
      if (n < 3) return fail(kTooFewTetrahedronPoints);
      std::array<std::uint64_t, 4> ids{};
      for (std::size_t k = 0; k < 4; ++k) {
        auto id = lookup_vertex(vertex_ids_, k);
        if (!id) return std::unexpected(std::move(id.error()));
        ids[k] = *id;
      }
      if (part != nullptr) {
        if (auto sent = counted(collection_->push_tetrahedron(
                                    kel_geometry::new_tetrahedron(ids[0], ids[1], ids[2], ids[3])),
                                part->counts.primitives);
            !sent) {
          return sent;
        }
      }
      if (n > 4) warn("too many vertices for Tetrahedralsurface");
      break;
    }
    default:
      return fail(kIncorrectMainGeometry);
  }
  // Reached only on success. An early return above leaves the coordinates collected, and what was
  // already sent stays in the collection.
  clear_lists();
  return {};
}

// Unlike rings, the cells of a net share vertices: all coordinates are sent once, then each tuple
// picks its corners by zero-based position. If the vertices got the ids 7, 8, 9 and 10, the tuple
// 0, 2, 3 makes the triangle 7, 9, 10.
Result SfsFactory::finish_net() {
  vertex_ids_.clear();
  const bool triangles = main_geometry_state_ == State::TriangleNet;
  if (!triangles && main_geometry_state_ != State::TetrahedronNet) {
    return fail(kIncorrectMainGeometry);
  }
  OutputPart* part = current_part(triangles ? OutputPartKind::Tin : OutputPartKind::Tetrahedral);
  // All vertices go first, since a tuple may name any of them.
  for (std::size_t i = 0; i < points_.size(); ++i) {
    if (auto sent = send_vertex(part, i); !sent) return sent;
  }
  const std::size_t corners = triangles ? 3 : 4;
  for (const auto& tuple : index_tuples_) {
    // Room for four corners serves both kinds of net; for triangles the last entry stays zero and
    // is not used.
    std::array<std::uint64_t, 4> ids{};
    for (std::size_t k = 0; k < corners; ++k) {
      auto id = lookup_vertex(vertex_ids_, tuple[k]);
      // An index that cannot be resolved ends the net here, with its vertices and the cells before
      // it already in the collection.
      if (!id) return std::unexpected(std::move(id.error()));
      ids[k] = *id;
    }
    if (part == nullptr) continue;
    auto sent = triangles
                    ? collection_->push_triangle(kel_geometry::new_triangle(ids[0], ids[1], ids[2]))
                    : collection_->push_tetrahedron(
                          kel_geometry::new_tetrahedron(ids[0], ids[1], ids[2], ids[3]));
    if (auto done = counted(std::move(sent), part->counts.primitives); !done) return done;
  }
  clear_lists();
  return {};
}

}  // namespace kel_parsers::sfs
