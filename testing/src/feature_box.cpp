// Boxes of stored features.
#include "feature_box.hpp"

#include <algorithm>
#include <optional>

namespace kel_testing {
namespace {

// Computes a feature's axis-aligned box by folding points into one running extent. The extent
// stays empty until the first point arrives, so no made-up start value such as zero can widen the
// box. The collection and its parts add their own points and, where they have an oriented grid,
// its eight corners. The finished extent is then written as a low corner and three edges along x,
// y and z.
struct Extent {
  UploadedPoint low;
  UploadedPoint high;

  void take(const UploadedPoint& point) {
    low = {std::min(low.x, point.x), std::min(low.y, point.y), std::min(low.z, point.z)};
    high = {std::max(high.x, point.x), std::max(high.y, point.y), std::max(high.z, point.z)};
  }
};

void take(std::optional<Extent>& extent, const UploadedPoint& point) {
  if (!extent) {
    extent = Extent{point, point};
  } else {
    extent->take(point);
  }
}

UploadedPoint moved(UploadedPoint point, const proto::Point& step, double times) {
  return {point.x + times * step.x(), point.y + times * step.y(), point.z + times * step.z()};
}

// The eight corners of the grid's box: the lower index corner placed from the origin along the
// axes, and edges of as many steps along each axis as the index box is wide.
void take_grid(std::optional<Extent>& extent, const proto::Header& header) {
  const auto& grid = header.grid_extras();
  const auto& axes = grid.orientation();
  const auto& lower = grid.bounds().lower();
  const auto& upper = grid.bounds().upper();
  const UploadedPoint origin{header.origin().x(), header.origin().y(), header.origin().z()};
  // With an origin at x = 100, a du of (10, 0, 0) and a lower u of 2, this corner lies at x = 120.
  const UploadedPoint corner = moved(moved(moved(origin, axes.du(), static_cast<double>(lower.u())),
                                           axes.dv(), static_cast<double>(lower.v())),
                                     axes.dw(), static_cast<double>(lower.w()));
  // The difference of the bounds counts steps, not nodes: u from 2 to 5 gives 3 steps, which takes
  // the corner above from x = 120 to x = 150.
  const double nu = static_cast<double>(upper.u() - lower.u());
  const double nv = static_cast<double>(upper.v() - lower.v());
  const double nw = static_cast<double>(upper.w() - lower.w());
  // Axes may be skewed or point backwards, so the lowest or highest coordinate can lie at any of
  // the eight corners, and two opposite ones would not do.
  for (const double a : {0.0, nu}) {
    for (const double b : {0.0, nv}) {
      for (const double c : {0.0, nw}) {
        take(extent, moved(moved(moved(corner, axes.du(), a), axes.dv(), b), axes.dw(), c));
      }
    }
  }
}

void take_geometry(std::optional<Extent>& extent, const UploadedGeometry& geometry) {
  for (const auto& point : geometry.points) take(extent, point);
  const auto& header = geometry.header;
  // Without an orientation the axes would read as zero vectors, and all corners would fall on the
  // origin and wrongly pull it into the box.
  if (header.has_grid_extras() && header.grid_extras().has_orientation()) take_grid(extent, header);
}

void set_point(proto::Point* out, double x, double y, double z) {
  out->set_x(x);
  out->set_y(y);
  out->set_z(z);
}

}  // namespace

proto::BoundingBox feature_box(const UploadedFeature& feature) {
  std::optional<Extent> extent;
  take_geometry(extent, feature.collection);
  for (const auto& part : feature.parts) take_geometry(extent, part);
  if (!extent) {
    const auto& origin = feature.collection.header.origin();
    extent = Extent{{origin.x(), origin.y(), origin.z()}, {origin.x(), origin.y(), origin.z()}};
  }
  proto::BoundingBox box;
  set_point(box.mutable_o(), extent->low.x, extent->low.y, extent->low.z);
  // The edges are lengths, not coordinates: x from 120 to 150 gives an o.x of 120 and a u of (30,
  // 0, 0).
  set_point(box.mutable_u(), extent->high.x - extent->low.x, 0, 0);
  set_point(box.mutable_v(), 0, extent->high.y - extent->low.y, 0);
  set_point(box.mutable_w(), 0, 0, extent->high.z - extent->low.z);
  return box;
}

}  // namespace kel_testing
