// The SFS geometry factory against the in-memory collection: which part each outermost geometry
// opens, what each ended list sends there, and the factory's errors and warnings.
#include "kel_parsers/sfs/geometry_factory.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_helper/tracing.hpp"

namespace kel_parsers::sfs {
namespace {

using kel_geometry::Point;
using State = SfsGeometryState;

// Picks the messages of the captured events that are at warn level and come from the factory's own
// target, in the order of capture. Events of other levels or targets are passed over, so comparing
// the whole result with an expected list checks the number, order and text of the factory's
// warnings at once.
std::vector<std::string> warnings(const kel_helper::tracing::ScopedCapture& capture) {
  std::vector<std::string> found;
  for (const auto& event : capture.events()) {
    if (event.level == kel_helper::tracing::Level::warn &&
        event.target == "kel_parsers::sfs::sfs_factory") {
      found.push_back(event.message);
    }
  }
  return found;
}

// Builds each point from one number, so 2 gives {2, 2.5, -2}: the three coordinates differ and a
// swapped one shows. The values used here are exact in binary, so == can compare them. Repeating a
// number repeats its point, which is how the tests write closed rings, as in {1, 2, 3, 1}.
std::vector<Point> points_at(std::initializer_list<double> xs) {
  std::vector<Point> points;
  for (const double x : xs) points.push_back({x, x + 0.5, -x});
  return points;
}

class SfsFactoryTest : public ::testing::Test {
 protected:
  // An outermost geometry `main` with one nested list `list` holding `points`, ended twice.
  std::expected<void, kel_geometry::ErrorReport> list_in(State main, State list,
                                                         const std::vector<Point>& points) {
    // The dimension is set before the outermost geometry starts, and again on each call, so a
    // caller that has just reset the factory need not set it.
    factory_.state_machine().set_dimension(true);
    if (auto started = factory_.start_geometry(main); !started) return started;
    if (auto started = factory_.start_geometry(list); !started) return started;
    for (const auto& point : points) factory_.add_point(point);
    // The first end closes the list and the second closes the outermost geometry. On success
    // end_geometry carries the state it closed, which this helper's void result has no room for,
    // so the error is wrapped anew.
    if (auto ended = factory_.end_geometry(); !ended) return std::unexpected(ended.error());
    if (auto ended = factory_.end_geometry(); !ended) return std::unexpected(ended.error());
    return {};
  }

  template <typename Kind>
  const Kind& part(std::size_t index) const {
    // A missing part throws from `at` and a part of another kind throws from std::get, so either
    // mistake fails the test at this point. The result refers into the collection and is not a
    // copy.
    return std::get<Kind>(collection_.parts.at(index).kind);
  }

  // Must stay declared before `factory_`: members are initialised in order of declaration, and the
  // factory is built on this collection.
  kel_geometry::SubdividedGeometry collection_{kel_geometry::GeometryDescription{}, {}};
  SfsFactory factory_{collection_};
};

TEST_F(SfsFactoryTest, ALineStringIsAChainOfSegments) {
  factory_.state_machine().set_dimension(false);
  ASSERT_TRUE(factory_.start_geometry(State::LineString).has_value());
  for (const auto& point : points_at({1, 2, 3})) factory_.add_point(point);
  // end_geometry gives back the state it closed, and a result holding an error compares unequal,
  // so this checks both. One end is enough because the outermost geometry is itself the list.
  ASSERT_EQ(factory_.end_geometry(), State::LineString);
  ASSERT_EQ(collection_.parts.size(), 1u);
  const auto& line = part<kel_geometry::MultiLine>(0);
  EXPECT_EQ(line.header.name, "Multiline-Metadata");
  EXPECT_EQ(line.points, points_at({1, 2, 3}));
  EXPECT_EQ(line.segments, (std::vector<kel_geometry::Segment>{{{0, 1}}, {{1, 2}}}));
  // The counts are vertices, then primitives: a chain of n points has n - 1 segments, here 3 and
  // 2.
  EXPECT_EQ(factory_.parts(), (std::vector<OutputPart>{{OutputPartKind::MultiLine, {3, 2}}}));
  // An outermost line string ends through its list and does not set `finished`.
  EXPECT_FALSE(factory_.finished());
}

// The four lists hold 3, 2, 1 and 0 points and share one part, so their vertices start at 0, 3, 5
// and 6. Segments run inside a list, giving 0-1, 1-2 and 3-4, with no 2-3 or 4-5 across the gaps.
// A list of one point adds its vertex without a segment, and an empty list is accepted and adds
// nothing.
TEST_F(SfsFactoryTest, TheLineStringsOfAMultiLineStringAreNotJoined) {
  factory_.state_machine().set_dimension(false);
  ASSERT_TRUE(factory_.start_geometry(State::MultiLineString).has_value());
  for (const auto& list :
       {points_at({1, 2, 3}), points_at({4, 5}), points_at({6}), std::vector<Point>{}}) {
    ASSERT_TRUE(factory_.start_geometry(State::LineString).has_value());
    for (const auto& point : list) factory_.add_point(point);
    ASSERT_TRUE(factory_.end_geometry().has_value());
  }
  ASSERT_EQ(factory_.end_geometry(), State::MultiLineString);
  EXPECT_TRUE(factory_.finished());
  const auto& line = part<kel_geometry::MultiLine>(0);
  EXPECT_EQ(line.points, points_at({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(line.segments, (std::vector<kel_geometry::Segment>{{{0, 1}}, {{1, 2}}, {{3, 4}}}));
}

TEST_F(SfsFactoryTest, ATriangleRingGivesOneTriangleOfItsFirstThreeCoordinates) {
  struct Case {
    std::vector<Point> ring;
    std::vector<std::string> warnings;
  };
  const Point first{1, 2, 3};
  // In order: a closed ring, an open one, one whose fourth point differs from the first in z alone
  // (3.5 against 3), and one with a fifth point. The last two draw a warning but no error, and
  // their triangle is still sent.
  const Case cases[] = {
      {{first, {4, 5, 6}, {7, 8, 9}, first}, {}},
      {{first, {4, 5, 6}, {7, 8, 9}}, {}},
      {{first, {4, 5, 6}, {7, 8, 9}, {1, 2, 3.5}}, {"4th point doesnt match 1st point"}},
      {{first, {4, 5, 6}, {7, 8, 9}, first, first}, {"too many vertices for triangle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ring.size());
    // A collection, factory and capture of its own for each case, in place of the fixture's, so
    // that part 0 and the warnings belong to this ring alone.
    kel_geometry::SubdividedGeometry collection{kel_geometry::GeometryDescription{}, {}};
    SfsFactory factory(collection);
    kel_helper::tracing::ScopedCapture capture;
    factory.state_machine().set_dimension(true);
    ASSERT_TRUE(factory.start_geometry(State::Triangle).has_value());
    ASSERT_TRUE(factory.start_geometry(State::LineString).has_value());
    for (const auto& point : c.ring) factory.add_point(point);
    ASSERT_TRUE(factory.end_geometry().has_value());
    ASSERT_EQ(factory.end_geometry(), State::Triangle);
    const auto& tin = std::get<kel_geometry::Tin>(collection.parts.at(0).kind);
    EXPECT_EQ(tin.header.name, "Tin-Metadata");
    EXPECT_EQ(tin.points, (std::vector<Point>(c.ring.begin(), c.ring.begin() + 3)));
    EXPECT_EQ(tin.triangles, (std::vector<kel_geometry::Triangle>{{{0, 1, 2}}}));
    EXPECT_EQ(warnings(capture), c.warnings);
  }
}

// Here a polygon is nested in a tin and its ring becomes a triangle, where an outermost polygon
// gives a tetrahedron. The repeated fourth point of each ring is not stored, so the second ring's
// vertices start at 3 and its triangle is 3, 4, 5.
TEST_F(SfsFactoryTest, ATinOfClosedRingsStoresThreePointsPerTriangle) {
  factory_.state_machine().set_dimension(true);
  ASSERT_TRUE(factory_.start_geometry(State::Tin).has_value());
  for (const auto& ring : {points_at({1, 2, 3, 1}), points_at({4, 5, 6, 4})}) {
    ASSERT_TRUE(factory_.start_geometry(State::Polygon).has_value());
    ASSERT_TRUE(factory_.start_geometry(State::LineString).has_value());
    for (const auto& point : ring) factory_.add_point(point);
    ASSERT_EQ(factory_.end_geometry(), State::LineString);
    ASSERT_EQ(factory_.end_geometry(), State::Polygon);
  }
  ASSERT_EQ(factory_.end_geometry(), State::Tin);
  const auto& tin = part<kel_geometry::Tin>(0);
  EXPECT_EQ(tin.points, points_at({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(tin.triangles, (std::vector<kel_geometry::Triangle>{{{0, 1, 2}}, {{3, 4, 5}}}));
}

// An outermost polygon takes four vertices from each ring. The first ring has exactly four and
// passes silently. The second closes with a fifth, which is dropped with a warning, so eight
// points are stored and the second tetrahedron starts at index 4.
TEST_F(SfsFactoryTest, APolygonRingGivesOneTetrahedron) {
  kel_helper::tracing::ScopedCapture capture;
  factory_.state_machine().set_dimension(true);
  ASSERT_TRUE(factory_.start_geometry(State::Polygon).has_value());
  for (const auto& ring : {points_at({1, 2, 3, 4}), points_at({5, 6, 7, 8, 5})}) {
    ASSERT_TRUE(factory_.start_geometry(State::LineString).has_value());
    for (const auto& point : ring) factory_.add_point(point);
    ASSERT_TRUE(factory_.end_geometry().has_value());
  }
  ASSERT_EQ(factory_.end_geometry(), State::Polygon);
  const auto& mesh = part<kel_geometry::Tetrahedral>(0);
  EXPECT_EQ(mesh.header.name, "Tetrahedral-Metadata");
  EXPECT_EQ(mesh.points, points_at({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(mesh.tetrahedra,
            (std::vector<kel_geometry::Tetrahedron>{{{0, 1, 2, 3}}, {{4, 5, 6, 7}}}));
  EXPECT_EQ(warnings(capture),
            (std::vector<std::string>{"too many vertices for Tetrahedralsurface"}));
}

TEST_F(SfsFactoryTest, ShortRingsFailAfterSendingWhatTheyHave) {
  struct Case {
    State main;
    std::vector<Point> ring;
    std::string error;
    std::size_t vertices_sent;
  };
  // A ring one point short fails on the first index it lacks: 2 for a triangle, 3 for a
  // tetrahedron. A ring two points short gets the "too few" message instead. In both, the points
  // it had are already in the part. The polyhedral surface has enough points but is refused for
  // its kind, before anything is sent.
  const Case cases[] = {
      {State::Triangle, points_at({1, 2}), "Vertexindex 2 not found", 2},
      {State::Triangle, points_at({1}), "too few points to build a triangle", 1},
      {State::Polygon, points_at({1, 2, 3}), "Vertexindex 3 not found", 3},
      {State::Polygon, points_at({1, 2}), "too few points to build a Tetrahedralsurface", 2},
      {State::PolyhedralSurface, points_at({1, 2, 3, 4}),
       "incorrect main_geometry_state or sub_geometry", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    kel_geometry::SubdividedGeometry collection{kel_geometry::GeometryDescription{}, {}};
    SfsFactory factory(collection);
    factory.state_machine().set_dimension(true);
    ASSERT_TRUE(factory.start_geometry(c.main).has_value());
    ASSERT_TRUE(factory.start_geometry(State::LineString).has_value());
    for (const auto& point : c.ring) factory.add_point(point);
    // The error comes from closing the list, while the outermost geometry is still open.
    const auto ended = factory.end_geometry();
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error().text(), c.error);
    // A polyhedral surface opens no part, so the list of parts can be empty and must not be
    // indexed then.
    const std::size_t sent =
        factory.parts().empty() ? 0 : static_cast<std::size_t>(factory.parts()[0].counts.vertices);
    EXPECT_EQ(sent, c.vertices_sent);
  }
}

// The second coordinate of the first point is left out without a warning. A point with no
// coordinates warns, sends nothing and still closes normally, so the multipoint ends with one
// vertex.
TEST_F(SfsFactoryTest, APointSendsTheFirstCoordinateOfItsList) {
  kel_helper::tracing::ScopedCapture capture;
  factory_.state_machine().set_dimension(false);
  ASSERT_TRUE(factory_.start_geometry(State::MultiPoint).has_value());
  ASSERT_TRUE(factory_.start_geometry(State::Point).has_value());
  for (const auto& point : points_at({1, 2})) factory_.add_point(point);
  ASSERT_EQ(factory_.end_geometry(), State::Point);
  ASSERT_TRUE(factory_.start_geometry(State::Point).has_value());
  ASSERT_EQ(factory_.end_geometry(), State::Point);
  ASSERT_EQ(factory_.end_geometry(), State::MultiPoint);
  const auto& points = part<kel_geometry::PointSet>(0);
  EXPECT_EQ(points.header.name, "Point-Metadata");
  EXPECT_EQ(points.points, points_at({1}));
  EXPECT_EQ(warnings(capture), (std::vector<std::string>{"found EMPTY point"}));
}

TEST_F(SfsFactoryTest, ANetSendsItsVerticesThenOnePrimitivePerTuple) {
  factory_.state_machine().set_dimension(true);
  ASSERT_TRUE(factory_.start_geometry(State::TriangleNet).has_value());
  ASSERT_TRUE(factory_.start_geometry(State::LineString).has_value());
  for (const auto& point : points_at({1, 2, 3, 4, 5})) factory_.add_point(point);
  ASSERT_EQ(factory_.end_geometry(), State::LineString);
  // The part can already be looked up, but it stays empty: the vertices are held back until the
  // index list closes, as the checks further down show.
  EXPECT_TRUE(part<kel_geometry::Tin>(0).points.empty());  // the vertex list alone sends nothing
  ASSERT_TRUE(factory_.start_geometry(State::TriangleIndexList).has_value());
  // A tuple has four places whatever the net. For triangles the first three count and the last is
  // filler.
  factory_.add_index_tuple({0, 1, 2, 0});
  factory_.add_index_tuple({2, 3, 4, 0});
  // A repeated index is in range and is stored as it stands; a triangle without area is no error.
  factory_.add_index_tuple({4, 4, 0, 0});
  ASSERT_EQ(factory_.end_geometry(), State::TriangleIndexList);
  ASSERT_EQ(factory_.end_geometry(), State::TriangleNet);
  const auto& tin = part<kel_geometry::Tin>(0);
  EXPECT_EQ(tin.points, points_at({1, 2, 3, 4, 5}));
  EXPECT_EQ(tin.triangles,
            (std::vector<kel_geometry::Triangle>{{{0, 1, 2}}, {{2, 3, 4}}, {{4, 4, 0}}}));
}

// Four vertices allow indices 0 to 3, so the second tuple fails on its 4. What was sent before it
// is not taken back: the four vertices and the first tetrahedron stay in the collection after the
// error.
TEST_F(SfsFactoryTest, ATupleNamingNoVertexFailsAfterTheEarlierPrimitives) {
  factory_.state_machine().set_dimension(true);
  ASSERT_TRUE(factory_.start_geometry(State::TetrahedronNet).has_value());
  ASSERT_TRUE(factory_.start_geometry(State::LineString).has_value());
  for (const auto& point : points_at({1, 2, 3, 4})) factory_.add_point(point);
  ASSERT_TRUE(factory_.end_geometry().has_value());
  ASSERT_TRUE(factory_.start_geometry(State::TetrahedronIndexList).has_value());
  factory_.add_index_tuple({3, 2, 1, 0});
  factory_.add_index_tuple({0, 1, 2, 4});
  const auto ended = factory_.end_geometry();
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().text(), "Vertexindex 4 not found");
  const auto& mesh = part<kel_geometry::Tetrahedral>(0);
  EXPECT_EQ(mesh.points.size(), 4u);
  EXPECT_EQ(mesh.tetrahedra, (std::vector<kel_geometry::Tetrahedron>{{{3, 2, 1, 0}}}));
}

// A reset readies the factory for another outermost geometry and leaves the collection's parts
// alone. The polyhedral surface between the two leaves no gap, so the second multiline is part 1,
// and its segment counts from vertex 0 again rather than going on from the first part's two
// vertices.
TEST_F(SfsFactoryTest, EachOutermostGeometryOpensItsOwnPart) {
  ASSERT_TRUE(list_in(State::MultiLineString, State::LineString, points_at({1, 2})).has_value());
  factory_.reset();
  // A polyhedral surface opens no part.
  factory_.state_machine().set_dimension(true);
  ASSERT_TRUE(factory_.start_geometry(State::PolyhedralSurface).has_value());
  ASSERT_EQ(factory_.end_geometry(), State::PolyhedralSurface);
  factory_.reset();
  ASSERT_TRUE(list_in(State::MultiLineString, State::LineString, points_at({3, 4})).has_value());
  ASSERT_EQ(collection_.parts.size(), 2u);
  EXPECT_EQ(part<kel_geometry::MultiLine>(1).points, points_at({3, 4}));
  EXPECT_EQ(part<kel_geometry::MultiLine>(1).segments,
            (std::vector<kel_geometry::Segment>{{{0, 1}}}));
}

// Closing with nothing open is an error, not a crash or a silent success. The same factory then
// takes the next start without a reset and refuses it for its own reason, and neither call leaves
// a part behind.
TEST_F(SfsFactoryTest, RefusesExtraClosingsAndOutermostCollections) {
  const auto ended = factory_.end_geometry();
  ASSERT_FALSE(ended.has_value());
  EXPECT_EQ(ended.error().text(),
            "Statestack empty but further data found! Too many closing delimiters in Parsed "
            "File?");
  factory_.state_machine().set_dimension(false);
  const auto started = factory_.start_geometry(State::Collection);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().text(), "not implemented");
  EXPECT_TRUE(collection_.parts.empty());
}

// A point set needs vertices alone, so {1, 0} holds geometry. The other kinds tested need both
// counts: a line with one vertex and no segment is empty, and so is a tin with a triangle counted
// but no vertices.
TEST(SfsOutputParts, AreEmptyWithoutVerticesOrWithoutPrimitives) {
  EXPECT_TRUE(holds_geometry({OutputPartKind::PointSet, {1, 0}}));
  EXPECT_FALSE(holds_geometry({OutputPartKind::PointSet, {0, 0}}));
  EXPECT_FALSE(holds_geometry({OutputPartKind::MultiLine, {1, 0}}));
  EXPECT_FALSE(holds_geometry({OutputPartKind::Tin, {0, 1}}));
  EXPECT_TRUE(holds_geometry({OutputPartKind::Tetrahedral, {4, 1}}));
}

}  // namespace
}  // namespace kel_parsers::sfs
