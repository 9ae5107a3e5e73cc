// Comparing what the Kel test server reassembled from an upload with the collection the same
// import builds in memory, part by part and field by field, for every geometry kind.
#pragma once

#include "kel_geometry/subdivided_geometry.hpp"
#include "kel_testing/uploaded_feature.hpp"

namespace kel_parsers::gocad::testing {

// Adds a test failure for every difference: the collection's header and footer, then per part its
// kind, properties with their values and missing marks, points, elements, grid extent and
// orientation, region and node flags, heights, split nodes and the cell faces of each split face.
void expect_server_copy_equals(const kel_geometry::SubdividedGeometry& expected,
                               const kel_testing::UploadedFeature& feature);

}  // namespace kel_parsers::gocad::testing
