// Geometry-model records into the wire records a stream header or buffer embeds.
#pragma once

#include <kel_geometry/attributes.hpp>
#include <kel_geometry/cell_faces.hpp>
#include <kel_geometry/grid_bounds.hpp>
#include <kel_geometry/grids.hpp>
#include <kel_geometry/properties.hpp>
#include <kel_geometry/records.hpp>

#include "kel_geometry_records.pb.h"
#include "kel_upload_stream.pb.h"

namespace kel_network {

[[nodiscard]] proto::Point point_to_proto(const kel_geometry::Point& point);
// A vector travels as a point: u, v, w become x, y, z.
[[nodiscard]] proto::Point vec3_to_proto(const kel_geometry::Vec3& vector);
// Channels are matched by name: the wire's field order is a, r, g, b as well.
[[nodiscard]] proto::Color color_to_proto(const kel_geometry::Color& color);
[[nodiscard]] proto::GridPoint grid_point_to_proto(const kel_geometry::GridPoint& point);
// lower and upper always present.
[[nodiscard]] proto::GridBound grid_bound_to_proto(const kel_geometry::GridBound& bound);
// du, dv, dw always present.
[[nodiscard]] proto::GridOrientation grid_orientation_to_proto(
    const kel_geometry::GridOrientation& orientation);
// Names and element size only; the flag bytes travel in flag buffers.
[[nodiscard]] proto::RegionFlagsHeader region_flags_header_to_proto(
    const kel_geometry::RegionFlags& flags);
[[nodiscard]] proto::SplitFaceHeader split_face_header_to_proto(
    const kel_geometry::SplitFaceHeader& header);
[[nodiscard]] proto::CellFace cell_face_to_proto(const kel_geometry::CellFace& face);
[[nodiscard]] proto::FaceOrientation face_orientation_to_proto(
    kel_geometry::FaceOrientation orientation);

// The geometry model numbers its property types in another order than the server; matched by name.
[[nodiscard]] proto::PropertyDatatype property_datatype_to_proto(kel_geometry::PropertyType type);
[[nodiscard]] proto::PropertyAlignment property_alignment_to_proto(
    kel_geometry::PropertyAlignment alignment);

// name is the key's text, id 0 (the caller sets it when it knows the attribute's id); NotSet is
// the chosen member NotSet, never an unset value.
[[nodiscard]] proto::FeatureAttribute attribute_value_to_proto(
    const kel_geometry::AttributeKey& key, const kel_geometry::AttributeValue& value);

// Wire records back into geometry records, for received boxes and points.
[[nodiscard]] kel_geometry::Point point_from_proto(const proto::Point& point);
// An absent point counts as the origin.
[[nodiscard]] kel_geometry::BoundingBox bounding_box_from_proto(const proto::BoundingBox& box);

}  // namespace kel_network
