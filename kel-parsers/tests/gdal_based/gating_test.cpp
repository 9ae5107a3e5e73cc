// Line checking and projection onto a position line, with hand-computed positions.
#include "kel_parsers/gdal_based/gating.hpp"

#include <gtest/gtest.h>

#include "kel_helper/tracing.hpp"

namespace kel_parsers::gdal_based {
namespace {

using kel_geometry::Point;

// An L-shaped line of length 1000: east 600, then north 400.
class LShapedLine : public ::testing::Test {
 protected:
  PositionLine line = build_position_line({{0, 0, 0}, {600, 0, 0}, {600, 400, 0}});
  std::vector<PositionWindow> windows = position_windows(line);
  Gating unscaled = gatings::ScaleTo{1.0, 1000.0};

  std::vector<Point> project(double s, double sd, double e, double ed, const Gating& gating) {
    auto points = project_point_to_position_line(line, s, sd, e, ed, windows, gating);
    EXPECT_TRUE(points.has_value()) << points.error().text();
    return points.value_or(std::vector<Point>{});
  }
  std::string project_error(double s, double e, const Gating& gating) {
    auto points = project_point_to_position_line(line, s, 1, e, 2, windows, gating);
    EXPECT_FALSE(points.has_value());
    return points ? std::string() : points.error().text();
  }
};

TEST_F(LShapedLine, StretchesAcrossVerticesGetInterpolatedDepths) {
  // 0..800 crosses the corner at 600: depth 10 + 600/800 * 20 = 25.
  EXPECT_EQ(project(0, 10, 800, 30, unscaled),
            (std::vector<Point>{{0, 0, 10}, {600, 0, 25}, {600, 200, 30}}));
  // Against the line's direction the corner comes the same way.
  EXPECT_EQ(project(800, 30, 0, 10, unscaled),
            (std::vector<Point>{{600, 200, 30}, {600, 0, 25}, {0, 0, 10}}));
  // Both ends in one window.
  EXPECT_EQ(project(100, 1, 200, 2, unscaled), (std::vector<Point>{{100, 0, 1}, {200, 0, 2}}));
  // Same place and depth: one point; same place, two depths: a vertical stretch.
  EXPECT_EQ(project(100, 1, 100, 1, unscaled), (std::vector<Point>{{100, 0, 1}}));
  EXPECT_EQ(project(100, 1, 100, 5, unscaled), (std::vector<Point>{{100, 0, 1}, {100, 0, 5}}));
}

TEST(Projection, InnerVertexDepthByDistance) {
  const PositionLine line = build_position_line({{0, 0, 0}, {50, 0, 0}, {200, 0, 0}});
  const auto windows = position_windows(line);
  auto points =
      project_point_to_position_line(line, 0, 10, 200, 30, windows, gatings::ScaleTo{1.0, 200.0});
  ASSERT_TRUE(points.has_value());
  EXPECT_EQ((*points)[1], (Point{50, 0, 15}));
}

TEST_F(LShapedLine, ScaleWithMarginFitsTheLineAndRefusesBeyondTheMargin) {
  const Gating gating = resolve_gating(gate_kinds::ScaleWithMargin{0.05}, line, 1040);
  EXPECT_EQ(gating, Gating(gatings::ScaleToWithMargin{1000.0 / 1040.0, 1050.0, 1000.0}));
  EXPECT_EQ(project(0, 0, 1040, 0, gating).back(), (Point{600, 400, 0}));
  EXPECT_EQ(project_error(0, 1060, gating),
            "Point outside of tolerated line length (Max len = 1050, line length > 1060)");
  EXPECT_EQ(apply_gating(gating, 520).value(), 500.0);
}

TEST_F(LShapedLine, CutoffPlacesTheExcessAtTheEnd) {
  const Gating gating = resolve_gating(gate_kinds::CutoffWithMargin{0.05}, line, 1060);
  EXPECT_EQ(gating, Gating(gatings::CutoffWithMargin{1000.0, 1050.0}));
  EXPECT_EQ(apply_gating(gating, 1030).value(), 1000.0);
  EXPECT_EQ(apply_gating(gating, 1050).value(), 1000.0);
  EXPECT_EQ(apply_gating(gating, 500).value(), 500.0);
  EXPECT_EQ(apply_gating(gating, 1050.5).error().text(),
            "Point outside of tolerated line length (Max len = 1050, line length > 1050.5)");
}

TEST_F(LShapedLine, AbsoluteScaleKeepsShortLinesAndShrinksLongOnes) {
  EXPECT_EQ(resolve_gating(gate_kinds::AbsoluteScale{}, line, 400),
            Gating(gatings::ScaleTo{1.0, 1000.0}));
  const Gating shrink = resolve_gating(gate_kinds::AbsoluteScale{}, line, 4000);
  EXPECT_EQ(apply_gating(shrink, 2000).value(), 500.0);
  EXPECT_EQ(apply_gating(shrink, 1e9).value(), 1000.0);  // held at the line's end
}

TEST(Gating, ScaledExtentNeverOvershootsTheLineByRounding) {
  // 346 * (200 / 346) is 200.00000000000003 in binary floating point.
  const PositionLine line = build_position_line({{0, 0, 0}, {200, 0, 0}});
  const auto windows = position_windows(line);
  for (const GateKind& kind :
       {GateKind(gate_kinds::AbsoluteScale{}), GateKind(gate_kinds::ScaleWithMargin{1.0})}) {
    const Gating gating = resolve_gating(kind, line, 346.0);
    EXPECT_EQ(apply_gating(gating, 346.0).value(), 200.0);
    auto points = project_point_to_position_line(line, 0, 0, 346.0, 0, windows, gating);
    ASSERT_TRUE(points.has_value()) << points.error().text();
    EXPECT_EQ(points->back(), (Point{200, 0, 0}));
  }
}

TEST_F(LShapedLine, OutsideTheLine) {
  EXPECT_EQ(project_error(-1, 10, unscaled), "Start of profile line outside of position line.");
  EXPECT_EQ(project_error(10, -1, unscaled), "End of profile line outside of position line.");
  EXPECT_EQ(project_error(-1, -1, unscaled), "Start of profile line outside of position line.");
  // The end's gating error comes before the start's position is looked at.
  EXPECT_EQ(project_error(-1, 2000, gatings::ScaleToWithMargin{1.0, 1050.0, 1000.0}),
            "Point outside of tolerated line length (Max len = 1050, line length > 2000)");
  EXPECT_EQ(project_error(std::nan(""), 10, unscaled),
            "Start of profile line outside of position line.");
}

TEST(Projection, OneVertexLineHasNoRoom) {
  const PositionLine line = build_position_line({{1, 1, 0}});
  auto points = project_point_to_position_line(line, 0, 0, 0, 0, position_windows(line),
                                               gatings::ScaleTo{1.0, 0.0});
  EXPECT_EQ(points.error().text(), "Start of profile line outside of position line.");
}

TEST(Projection, RepeatedStartVerticesPlaceAtTheirPosition) {
  const PositionLine line = build_position_line({{5, 5, 0}, {5, 5, 0}, {15, 5, 0}});
  auto points = project_point_to_position_line(line, 0, 1, 10, 1, position_windows(line),
                                               gatings::ScaleTo{1.0, 10.0});
  ASSERT_TRUE(points.has_value());
  EXPECT_EQ(points->front(), (Point{5, 5, 1}));
  EXPECT_EQ(points->back(), (Point{15, 5, 1}));
}

TEST(Gating, TextsAndTraceEvent) {
  EXPECT_EQ(gating_text(gatings::ScaleToWithMargin{0.8, 1050.0, 1000.0}),
            "ScaleToWithMargin(0.8, 1050.0)");
  EXPECT_EQ(gating_text(gatings::ScaleTo{1.0, 5.0}), "ScaleTo(1.0)");
  EXPECT_EQ(gating_text(gatings::CutoffWithMargin{1000.0, 1050.5}),
            "CutoffWithMargin(1000.0, 1050.5)");
  kel_helper::tracing::ScopedCapture capture;
  (void)apply_gating(gatings::CutoffWithMargin{1000.0, 1050.0}, 1060.0);
  bool found = false;
  for (const auto& event : capture.events()) {
    found |= event.message ==
             "Point outside of tolerated line length (Point = 1060.0, gating = "
             "CutoffWithMargin(1000.0, 1050.0))";
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace kel_parsers::gdal_based
