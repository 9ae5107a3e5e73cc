// Field-by-field comparison of an uploaded feature with the in-memory collection.
#include "server_copy.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kel_parsers::gocad::testing {
namespace {

using kel_testing::UploadedGeometry;
using kel_testing::UploadedPoint;

// The wire's numbers of the value types, which differ from the geometry model's.
proto::PropertyDatatype wire_type(kel_geometry::PropertyType type) {
  switch (type) {
    case kel_geometry::PropertyType::Int:
      return proto::Int;
    case kel_geometry::PropertyType::Float64:
      return proto::Float64;
    case kel_geometry::PropertyType::Float32:
      return proto::Float32;
    case kel_geometry::PropertyType::Bool:
      return proto::Bool;
    case kel_geometry::PropertyType::String:
      return proto::String;
    case kel_geometry::PropertyType::VecInt:
      return proto::VecInt;
    case kel_geometry::PropertyType::VecFloat64:
      return proto::VecFloat64;
    case kel_geometry::PropertyType::VecFloat32:
      return proto::VecFloat32;
    case kel_geometry::PropertyType::VecBool:
      return proto::VecBool;
  }
  // Reached only by a value outside the cases above, since each of them returns.
  return proto::Int;
}

// Compares numbers so that two NaNs count as equal, which == would deny. The type of the in-memory
// value decides whether the NaN test is compiled at all. If only the uploaded value is NaN, the
// final == yields false, so the mismatch is still found.
template <typename A, typename B>
bool same_number(A a, B b) {
  if constexpr (std::is_floating_point_v<A>) {
    if (std::isnan(a)) return std::isnan(static_cast<double>(b));
  }
  return a == b;
}

// A column against a buffer member: the same count, values and missing marks.
template <typename Values, typename Wire>
void expect_same_column(const Values& values, const std::vector<bool>& missing, const Wire& wire,
                        const std::string& what) {
  // The sizes are settled before the loop, because it indexes all the sequences with the same i. A
  // failed assertion leaves only this function, and the caller goes on with its other checks.
  ASSERT_EQ(static_cast<std::size_t>(wire.missing_size()), missing.size()) << what;
  ASSERT_EQ(values.size(), missing.size()) << what;
  // The buffer kinds name their value list differently, so the member is chosen at compile time:
  // ints() where it exists, otherwise floats(). Returning by reference avoids copying the whole
  // column.
  const auto& wire_values = [&]() -> const auto& {
    if constexpr (requires { wire.ints(); }) {
      return wire.ints();
    } else {
      return wire.floats();
    }
  }
  ();
  ASSERT_EQ(static_cast<std::size_t>(wire_values.size()), values.size()) << what;
  // Reporting stops after five differences, so a column that is wrong throughout does not flood
  // the output.
  std::size_t differences = 0;
  for (std::size_t i = 0; i < values.size() && differences < 5; ++i) {
    // The value is compared even where the entry is marked missing, so the placeholder stored
    // under a missing mark has to match as well.
    if (wire.missing(static_cast<int>(i)) != missing[i] ||
        !same_number(values[i], wire_values[static_cast<int>(i)])) {
      ADD_FAILURE() << what << " differs at " << i << ": " << values[i]
                    << (missing[i] ? " (missing)" : "") << " in memory, "
                    << wire_values[static_cast<int>(i)]
                    << (wire.missing(static_cast<int>(i)) ? " (missing)" : "") << " uploaded";
      ++differences;
    }
  }
}

// Checks the header of one property first and then its values in the buffer that fits the
// in-memory column type. The header checks do not stop the function, so a wrong name and wrong
// values are reported together.
void expect_same_property(const kel_geometry::GeometryProperty& property,
                          const kel_testing::UploadedProperty& uploaded) {
  const std::string what = "property " + property.name;
  EXPECT_EQ(uploaded.header.name(), property.name);
  EXPECT_EQ(uploaded.header.tpe(), wire_type(kel_geometry::property_type(property.data))) << what;
  EXPECT_EQ(uploaded.header.kind(),
            property.alignment == kel_geometry::PropertyAlignment::CellAligned
                ? proto::PropertyLocationPrimitive
                : proto::PropertyLocationVertex)
      << what;
  const auto& values = uploaded.values;
  // Each column type has its own upload buffer: integers in ints, doubles in floats,
  // single-precision values in floats32. A column of another type is a failure, not a skipped
  // comparison.
  if (const auto* ints = std::get_if<kel_geometry::NumericColumn<std::int64_t>>(&property.data)) {
    expect_same_column(ints->values, ints->missing, values.ints(), what);
  } else if (const auto* f64 = std::get_if<kel_geometry::NumericColumn<double>>(&property.data)) {
    expect_same_column(f64->values, f64->missing, values.floats(), what);
  } else if (const auto* f32 = std::get_if<kel_geometry::NumericColumn<float>>(&property.data)) {
    expect_same_column(f32->values, f32->missing, values.floats32(), what);
  } else {
    ADD_FAILURE() << what << ": a value type the GOCAD import never makes";
  }
}

// Properties are paired by position, not by name, so the upload has to keep the order of the
// in-memory header.
void expect_same_properties(const kel_geometry::GeometryHeader& header,
                            const UploadedGeometry& part) {
  ASSERT_EQ(part.properties.size(), header.properties.size());
  for (std::size_t i = 0; i < header.properties.size(); ++i) {
    expect_same_property(header.properties[i], part.properties[i]);
  }
}

// Stops at the first differing point and prints its index. Order matters, because the primitives
// refer to points by index.
void expect_same_points(const std::vector<kel_geometry::Point>& points,
                        const UploadedGeometry& part) {
  ASSERT_EQ(part.points.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    ASSERT_EQ(part.points[i], (UploadedPoint{points[i].x, points[i].y, points[i].z})) << i;
  }
}

// Serves segments, triangles and tetrahedra alike by copying the indices of each element into a
// vector of the wire's width. The order of the indices within an element counts: a triangle 0, 1,
// 2 does not match 1, 2, 0.
template <typename Element>
void expect_same_elements(const std::vector<Element>& elements, const UploadedGeometry& part) {
  ASSERT_EQ(part.primitives.size(), elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::vector<std::uint64_t> indices(elements[i].indices.begin(),
                                             elements[i].indices.end());
    ASSERT_EQ(part.primitives[i], indices) << i;
  }
}

void expect_same_point(const proto::Point& wire, const kel_geometry::Point& point) {
  EXPECT_EQ(UploadedPoint(wire.x(), wire.y(), wire.z()),
            (UploadedPoint{point.x, point.y, point.z}));
}

// The wire calls the bound's axes u, v and w where the model has x, y and z, so they are paired in
// that order, for the lower and the upper corner.
void expect_same_bound(const proto::GridBound& wire, const kel_geometry::GridBound& bound) {
  EXPECT_EQ(wire.lower().u(), bound.lower.x);
  EXPECT_EQ(wire.lower().v(), bound.lower.y);
  EXPECT_EQ(wire.lower().w(), bound.lower.z);
  EXPECT_EQ(wire.upper().u(), bound.upper.x);
  EXPECT_EQ(wire.upper().v(), bound.upper.y);
  EXPECT_EQ(wire.upper().w(), bound.upper.z);
}

// Copies flag bytes into a string, the form in which the uploaded flags are compared. The iterator
// pair carries the length, so zero bytes do not cut the data short.
std::string bytes_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// Region flags live in two places of the upload, a header entry with size and names and a separate
// byte buffer. Both must be present or both absent, in step with the in-memory optional.
void expect_same_region_flags(const std::optional<kel_geometry::RegionFlags>& flags,
                              const UploadedGeometry& part) {
  const auto& extras = part.header.grid_extras();
  const auto uploaded = part.flags.find(proto::RegionFlags);
  if (!flags) {
    EXPECT_FALSE(extras.has_region_flags_header());
    EXPECT_EQ(uploaded, part.flags.end());
    // Leaving here matters, because everything below reads through the optional.
    return;
  }
  ASSERT_TRUE(extras.has_region_flags_header());
  EXPECT_EQ(extras.region_flags_header().flag_esize(), flags->flag_esize());
  const std::vector<std::string> names(extras.region_flags_header().flag_names().begin(),
                                       extras.region_flags_header().flag_names().end());
  EXPECT_EQ(names, flags->flag_names());
  // The iterator is dereferenced on the next line, so the end position has to be ruled out with an
  // assertion that returns.
  ASSERT_NE(uploaded, part.flags.end());
  EXPECT_EQ(uploaded->second, bytes_of(flags->flag_data()));
}

// Compares a regular grid, which has bounds and direction vectors in place of a list of points.
// Region flags and elevation are optional, and their absence is checked as strictly as their
// content.
void expect_same_voxet(const kel_geometry::Voxet& voxet, const UploadedGeometry& part) {
  EXPECT_EQ(part.header.feature_type(), proto::Voxet);
  const auto& extras = part.header.grid_extras();
  expect_same_bound(extras.bounds(), voxet.bound);
  // Direction vectors name their members u, v and w, so they are repacked as points to share the
  // one point comparison.
  const auto direction = [](const kel_geometry::Vec3& v) {
    return kel_geometry::Point{v.u, v.v, v.w};
  };
  expect_same_point(extras.orientation().du(), direction(voxet.orientation.u_direction()));
  expect_same_point(extras.orientation().dv(), direction(voxet.orientation.v_direction()));
  expect_same_point(extras.orientation().dw(), direction(voxet.orientation.w_direction()));
  expect_same_region_flags(voxet.region_flags, part);
  // Presence is compared first; without heights in memory the upload's buffer must hold no values.
  EXPECT_EQ(extras.has_elevation(), voxet.elevation.has_value());
  if (voxet.elevation) {
    expect_same_column(voxet.elevation->heights, voxet.elevation->missing, part.elevation,
                       "heights");
  } else {
    EXPECT_EQ(part.elevation.floats_size(), 0);
  }
  expect_same_properties(voxet.header, part);
}

// Compares a grid with explicit points, including its flags, split nodes and split faces. The
// points and split nodes are matched by position, but the split faces need a search by name and
// sidedness.
void expect_same_sgrid(const kel_geometry::SGrid& grid, const UploadedGeometry& part) {
  EXPECT_EQ(part.header.feature_type(), proto::SGrid);
  const auto& extras = part.header.grid_extras();
  expect_same_bound(extras.bounds(), grid.bound);
  EXPECT_EQ(extras.sgrid_prop_alignment(),
            grid.property_alignment == kel_geometry::PropertyAlignment::CellAligned
                ? proto::CellAligned
                : proto::PointAligned);
  expect_same_points(grid.points, part);
  expect_same_region_flags(grid.region_flags, part);
  const auto node_flags = part.flags.find(proto::NodeFlags);
  // Absent node flags show up as an element size of 0 and no buffer; there is no separate header
  // entry to test, unlike for the region flags.
  if (grid.node_flags) {
    EXPECT_EQ(extras.node_flags_esize(), grid.node_flags->flag_esize());
    ASSERT_NE(node_flags, part.flags.end());
    EXPECT_EQ(node_flags->second, bytes_of(grid.node_flags->flag_data()));
  } else {
    EXPECT_EQ(extras.node_flags_esize(), 0u);
    EXPECT_EQ(node_flags, part.flags.end());
  }

  ASSERT_EQ(part.split_nodes.size(), grid.split_nodes.size());
  for (std::size_t i = 0; i < grid.split_nodes.size(); ++i) {
    const auto& node = grid.split_nodes[i];
    const auto& wire = part.split_nodes[i];
    EXPECT_EQ(wire.vertex_index(), node.index) << i;
    expect_same_point(wire.destination(), node.data.destination);
    // Both sides are copied into the same vector type, so one comparison covers the length and
    // each flag.
    const std::vector<bool> shifted(wire.shifted_cells().begin(), wire.shifted_cells().end());
    EXPECT_EQ(shifted,
              std::vector<bool>(node.data.shifted_cells.begin(), node.data.shifted_cells.end()))
        << i;
  }

  // The in-memory grid keeps one set per name and sidedness, created by its first cell face; the
  // upload declares every set first and numbers them in that order. Each set of faces must
  // arrive under the first declared set of its name and sidedness, and nowhere else.
  const auto& declared = extras.split_faces_metadata();
  // Marks the declared sets that some in-memory set has claimed; the loop at the end examines
  // those left over.
  std::vector<bool> matched(static_cast<std::size_t>(declared.size()), false);
  for (const auto& face : grid.split_faces) {
    // Finds the first declared set with this name and sidedness. With f unsided declared before f
    // sided, a search for f sided passes number 0 and stops at 1. Reaching the declared size means
    // there is none, which the assertion below catches before the index is used.
    int number = 0;
    while (number < declared.size() && (declared[number].face_name() != face.face_name ||
                                        declared[number].sided() != face.sided)) {
      ++number;
    }
    ASSERT_LT(number, declared.size()) << face.face_name << (face.sided ? " sided" : "");
    matched[static_cast<std::size_t>(number)] = true;
    const auto found = part.cell_faces.find(static_cast<std::uint64_t>(number));
    // A set for which no cell faces arrived counts as zero, which also keeps the loop below from
    // touching the end iterator.
    const std::size_t count = found == part.cell_faces.end() ? 0 : found->second.size();
    ASSERT_EQ(count, face.cell_indices.size()) << face.face_name << (face.sided ? " sided" : "");
    for (std::size_t i = 0; i < count; ++i) {
      EXPECT_EQ(found->second[i].cell_index(), face.cell_indices[i]) << face.face_name << " " << i;
      // The two orientations are different enum types and are compared as plain numbers, so their
      // numbering has to agree, unlike that of the property types.
      EXPECT_EQ(static_cast<int>(found->second[i].face_orientation()),
                static_cast<int>(face.face_orientations[i]))
          << face.face_name << " " << i;
    }
  }
  // A declared set may go unclaimed, for instance as the second of two with the same name and
  // sidedness, but then it must not carry cell faces. If f is declared unsided as numbers 0 and 1,
  // the faces belong under 0, and any under 1 fail here.
  for (std::size_t number = 0; number < matched.size(); ++number) {
    if (matched[number]) continue;
    const auto found = part.cell_faces.find(number);
    EXPECT_TRUE(found == part.cell_faces.end() || found->second.empty())
        << "cell faces of " << declared[static_cast<int>(number)].face_name()
        << " that the in-memory grid does not hold";
  }
  expect_same_properties(grid.header, part);
}

// Picks the comparison by the geometry type that the in-memory part holds, and checks that the
// upload declared the same feature type. The footer is checked for each kind, so a part whose
// upload was never finished fails even if its data match.
void expect_same_part(const kel_geometry::GeometryPart& expected, const UploadedGeometry& part) {
  EXPECT_TRUE(part.footer_received);
  std::visit(
      [&](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        // The choice has to be made at compile time, because each branch uses members that the
        // other kinds need not have, such as triangles or segments.
        if constexpr (std::is_same_v<Kind, kel_geometry::PointSet>) {
          EXPECT_EQ(part.header.feature_type(), proto::PointSet);
          expect_same_points(kind.points, part);
          expect_same_properties(kind.header, part);
        } else if constexpr (std::is_same_v<Kind, kel_geometry::MultiLine>) {
          EXPECT_EQ(part.header.feature_type(), proto::MultiLine);
          expect_same_points(kind.points, part);
          expect_same_elements(kind.segments, part);
          expect_same_properties(kind.header, part);
        } else if constexpr (std::is_same_v<Kind, kel_geometry::Tin>) {
          EXPECT_EQ(part.header.feature_type(), proto::Tin);
          expect_same_points(kind.points, part);
          expect_same_elements(kind.triangles, part);
          expect_same_properties(kind.header, part);
        } else if constexpr (std::is_same_v<Kind, kel_geometry::Tetrahedral>) {
          EXPECT_EQ(part.header.feature_type(), proto::Tetrahedral);
          expect_same_points(kind.points, part);
          expect_same_elements(kind.tetrahedra, part);
          expect_same_properties(kind.header, part);
        } else if constexpr (std::is_same_v<Kind, kel_geometry::Voxet>) {
          expect_same_voxet(kind, part);
        } else if constexpr (std::is_same_v<Kind, kel_geometry::SGrid>) {
          expect_same_sgrid(kind, part);
        } else {
          ADD_FAILURE() << "a nested collection, which the GOCAD import never makes";
        }
      },
      expected.kind);
}

}  // namespace

// Compares the collection header first and then the parts in order. Differences are reported
// through test failures, not a return value, so a caller that wants to stop has to ask the test
// framework whether one occurred.
void expect_server_copy_equals(const kel_geometry::SubdividedGeometry& expected,
                               const kel_testing::UploadedFeature& feature) {
  const auto& header = feature.collection.header;
  EXPECT_EQ(header.feature_type(), proto::SubdividedGeometry);
  // The name on the wire is the one the upload was given, not the object's.
  expect_same_point(header.origin(), expected.header.origin);
  EXPECT_EQ(header.temporal_z_axis(),
            expected.header.z_axis_type == kel_geometry::ZAxisType::Temporal);
  // On the collection itself only the names and types of the properties are compared; values are
  // compared per part.
  ASSERT_EQ(static_cast<std::size_t>(header.properties_size()), expected.header.properties.size());
  for (std::size_t i = 0; i < expected.header.properties.size(); ++i) {
    const auto& property = expected.header.properties[i];
    EXPECT_EQ(header.properties(static_cast<int>(i)).name(), property.name);
    EXPECT_EQ(header.properties(static_cast<int>(i)).tpe(),
              wire_type(kel_geometry::property_type(property.data)));
  }
  EXPECT_TRUE(feature.collection.footer_received);
  // The counts must agree before the loop, which uses one index for both lists.
  ASSERT_EQ(feature.parts.size(), expected.parts.size());
  for (std::size_t p = 0; p < expected.parts.size(); ++p) {
    // Adds the part number to the failures raised inside this iteration. An assertion that fails
    // in a helper returns from that helper only, so the remaining parts are still compared.
    SCOPED_TRACE("part " + std::to_string(p));
    expect_same_part(expected.parts[p], feature.parts[p]);
  }
}

}  // namespace kel_parsers::gocad::testing
