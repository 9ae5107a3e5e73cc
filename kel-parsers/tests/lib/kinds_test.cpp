// Geometry kinds, property types, z-axis types and the FileHeader default.
#include <gtest/gtest.h>

#include "kel_parsers/lib/file_header.hpp"

namespace kel_parsers {
namespace {

// Undefined on either side works as a wildcard, so a caller that sets no kind accepts a Voxet as
// readily as a Tin. Two defined kinds match just when they are equal, which is why Tin against
// MultiLine is refused.
TEST(GeometryKinds, MatchWhenEitherIsUndefinedOrBothAreEqual) {
  EXPECT_TRUE(geometry_kinds_match(GeometryKind::Undefined, GeometryKind::Voxet));
  EXPECT_TRUE(geometry_kinds_match(GeometryKind::Tin, GeometryKind::Undefined));
  EXPECT_TRUE(geometry_kinds_match(GeometryKind::Tin, GeometryKind::Tin));
  EXPECT_FALSE(geometry_kinds_match(GeometryKind::Tin, GeometryKind::MultiLine));
}

TEST(ReaderEnumerations, PrintAsTheirVariantNames) {
  EXPECT_EQ(name_of(GeometryKind::SGrid), "SGrid");
  EXPECT_EQ(name_of(GeometryKind::PointSet), "PointSet");
  EXPECT_EQ(name_of(PropertyType::VecFloat32), "VecFloat32");
  EXPECT_EQ(name_of(PropertyType::Int64), "Int64");
  EXPECT_EQ(name_of(ZAxisType::Temporal), "Temporal");
}

TEST(ZAxisTypeFromCode, MapsOneAndTwoAndRefusesOtherCodes) {
  EXPECT_EQ(z_axis_type_from_code(1), ZAxisType::Spatial);
  EXPECT_EQ(z_axis_type_from_code(2), ZAxisType::Temporal);
  // 0 and 3 are the neighbours of the accepted codes 1 and 2, so an off-by-one range check would
  // show here.
  for (const int code : {0, 3, -1}) {
    const auto result = z_axis_type_from_code(code);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "Unknown Z-axis type");
  }
}

TEST(FileHeader, StartsWithUnsetOffsetsAndAnyZAxis) {
  const FileHeader header;
  // Offset 0 could be a real position at the start of a file, so -1 marks an offset that is not
  // yet known.
  EXPECT_EQ(header.object_start, -1);
  EXPECT_EQ(header.object_end, -1);
  EXPECT_EQ(header.z_axis_type, ZAxisType::Any);
  EXPECT_EQ(header.geometry_kind, GeometryKind::Undefined);
  EXPECT_TRUE(header.name.empty());
  EXPECT_FALSE(header.color.has_value());
  EXPECT_FALSE(header.srs.has_value());
  EXPECT_FALSE(header.uuid.has_value());
}

}  // namespace
}  // namespace kel_parsers
