// Conversions between geometry-model records and wire records.
#include "kel_network/geometry_conversions.hpp"

#include <type_traits>
#include <variant>

namespace kel_network {

proto::Point point_to_proto(const kel_geometry::Point& point) {
  proto::Point out;
  out.set_x(point.x);
  out.set_y(point.y);
  out.set_z(point.z);
  return out;
}

// Directions travel as a wire Point, with u, v and w in x, y and z. bounding_box_from_proto undoes
// the same mapping, so the two must keep one order.
proto::Point vec3_to_proto(const kel_geometry::Vec3& vector) {
  proto::Point out;
  out.set_x(vector.u);
  out.set_y(vector.v);
  out.set_z(vector.w);
  return out;
}

proto::Color color_to_proto(const kel_geometry::Color& color) {
  proto::Color out;
  out.set_a(color.a);
  out.set_r(color.r);
  out.set_g(color.g);
  out.set_b(color.b);
  return out;
}

// The renaming runs the other way here: x, y and z of the model become u, v and w on the wire.
proto::GridPoint grid_point_to_proto(const kel_geometry::GridPoint& point) {
  proto::GridPoint out;
  out.set_u(point.x);
  out.set_v(point.y);
  out.set_w(point.z);
  return out;
}

// Both corners are copied as they are; nothing here checks that lower lies below upper.
proto::GridBound grid_bound_to_proto(const kel_geometry::GridBound& bound) {
  proto::GridBound out;
  *out.mutable_lower() = grid_point_to_proto(bound.lower);
  *out.mutable_upper() = grid_point_to_proto(bound.upper);
  return out;
}

proto::GridOrientation grid_orientation_to_proto(const kel_geometry::GridOrientation& orientation) {
  proto::GridOrientation out;
  *out.mutable_du() = vec3_to_proto(orientation.u_direction());
  *out.mutable_dv() = vec3_to_proto(orientation.v_direction());
  *out.mutable_dw() = vec3_to_proto(orientation.w_direction());
  return out;
}

// Carries only the element size and the names, not the flags themselves. The names keep the order
// of flag_names().
proto::RegionFlagsHeader region_flags_header_to_proto(const kel_geometry::RegionFlags& flags) {
  proto::RegionFlagsHeader out;
  out.set_flag_esize(flags.flag_esize());
  for (const auto& name : flags.flag_names()) out.add_flag_names(name);
  return out;
}

proto::SplitFaceHeader split_face_header_to_proto(const kel_geometry::SplitFaceHeader& header) {
  proto::SplitFaceHeader out;
  out.set_len(header.len);
  out.set_face_name(header.face_name);
  out.set_sided(header.sided);
  return out;
}

// The cast checks nothing, so a face renumbered on one side must be renumbered on the other as
// well.
proto::FaceOrientation face_orientation_to_proto(kel_geometry::FaceOrientation orientation) {
  // Both sides number the six faces alike.
  return static_cast<proto::FaceOrientation>(static_cast<int>(orientation));
}

proto::CellFace cell_face_to_proto(const kel_geometry::CellFace& face) {
  proto::CellFace out;
  out.set_face_orientation(face_orientation_to_proto(face.face_orientation));
  out.set_cell_index(face.cell_index);
  return out;
}

// Mapped name by name, so the two enumerations need not share their numbering. The switch has no
// default, which lets a compiler warn when a new type has no case.
proto::PropertyDatatype property_datatype_to_proto(kel_geometry::PropertyType type) {
  using kel_geometry::PropertyType;
  switch (type) {
    case PropertyType::Int:
      return proto::Int;
    case PropertyType::Float64:
      return proto::Float64;
    case PropertyType::Float32:
      return proto::Float32;
    case PropertyType::Bool:
      return proto::Bool;
    case PropertyType::String:
      return proto::String;
    case PropertyType::VecInt:
      return proto::VecInt;
    case PropertyType::VecFloat64:
      return proto::VecFloat64;
    case PropertyType::VecFloat32:
      return proto::VecFloat32;
    case PropertyType::VecBool:
      return proto::VecBool;
  }
  // Reached only by a value outside the cases above, which is then sent as Int.
  return proto::Int;
}

// Everything other than CellAligned is sent as PointAligned, so a further alignment would need its
// own case here.
proto::PropertyAlignment property_alignment_to_proto(kel_geometry::PropertyAlignment alignment) {
  return alignment == kel_geometry::PropertyAlignment::CellAligned ? proto::CellAligned
                                                                   : proto::PointAligned;
}

// Packs one attribute as its formatted key plus a value field chosen by the type held. An int64 of
// 7 sets int_value, and a double of 7 sets float64_value.
proto::FeatureAttribute attribute_value_to_proto(const kel_geometry::AttributeKey& key,
                                                 const kel_geometry::AttributeValue& value) {
  proto::FeatureAttribute out;
  out.set_name(kel_geometry::fmt_attribute_key(key));
  std::visit(
      [&out](const auto& held) {
        using Held = std::decay_t<decltype(held)>;
        // The types are compared exactly, so a bool is not taken for an integer. There is no
        // closing else: an alternative added to the variant compiles without a branch here but
        // would be sent with a name and no value.
        if constexpr (std::is_same_v<Held, kel_geometry::AttributeNotSet>) {
          // Called for its effect: asking for the mutable field marks it as present, which sends
          // "not set" as a value of its own.
          out.mutable_not_set();
        } else if constexpr (std::is_same_v<Held, std::int64_t>) {
          out.set_int_value(held);
        } else if constexpr (std::is_same_v<Held, double>) {
          out.set_float64_value(held);
        } else if constexpr (std::is_same_v<Held, std::string>) {
          out.set_string_value(held);
        } else if constexpr (std::is_same_v<Held, bool>) {
          out.set_bool_value(held);
        } else if constexpr (std::is_same_v<Held, kel_geometry::Color>) {
          *out.mutable_color_value() = color_to_proto(held);
        }
      },
      value);
  return out;
}

kel_geometry::Point point_from_proto(const proto::Point& point) {
  return kel_geometry::Point{point.x(), point.y(), point.z()};
}

// Takes the origin as a point and the three axes as vectors. A part missing from the message does
// not fail: protobuf hands out a default Point for it.
kel_geometry::BoundingBox bounding_box_from_proto(const proto::BoundingBox& box) {
  // The wire has the axes as Points, so x, y and z are put back into u, v and w.
  const auto vector = [](const proto::Point& p) { return kel_geometry::Vec3{p.x(), p.y(), p.z()}; };
  return kel_geometry::BoundingBox{point_from_proto(box.o()), vector(box.u()), vector(box.v()),
                                   vector(box.w())};
}

}  // namespace kel_network
