// The bounding box of a stored feature, as the server reports it in the feature's description.
#pragma once

#include "kel_feature_description.pb.h"
#include "kel_testing/uploaded_feature.hpp"

namespace kel_testing {

// The axis-aligned box around every geometry of the feature: the points of point sets, meshes
// and stratigraphic grids, and the corners of every grid placed by its origin, axes and extents
// (a voxet has no points of its own). A feature without any extent gets an empty box at its
// collection's origin, so that every description carries a box.
[[nodiscard]] proto::BoundingBox feature_box(const UploadedFeature& feature);

}  // namespace kel_testing
