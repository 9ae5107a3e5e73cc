// Upload stream items: builders from geometry batches, their encodings and the message framing.
#include "kel_network/stream_messages.hpp"

#include <gtest/gtest.h>

#include <kel_geometry/grids.hpp>

#include "kel_network/geometry_conversions.hpp"
#include "kel_network/reply_decoding.hpp"
#include "kel_network/stream_encoding.hpp"
#include "wire_bytes.hpp"

namespace kel_network {
namespace {

using testing::from_hex;
using testing::to_hex;

// Sixteen different bytes, so a swapped or dropped byte changes the output. In the expected
// encodings the "10" just before the id is its length, 16, and not its first byte.
const PartId kId = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                    0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
// Must spell the same bytes as kId, because the expected encodings are put together from it.
const std::string kIdHex = "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F";

std::string hex_of(const google::protobuf::Message& message) {
  return to_hex(message.SerializeAsString());
}

// An absent value keeps its slot: flag 1 marks index 1 as missing while a placeholder 0 is still
// sent there, so flags and values line up by index.
TEST(PropertyBuffers, IntegersWithAnAbsentValue) {
  const std::uint8_t missing[] = {0, 1, 0};
  const std::int64_t values[] = {5, 0, -1};
  const auto item = make_property_buffer(kId, missing, std::span<const std::int64_t>(values));
  const auto& buffer = item.property_buffer();
  EXPECT_EQ(buffer.property_number(), 0u);
  // Field 1 holds the three flags. Field 2 is 0C = 12 bytes of packed varints: 05, 00 and ten
  // bytes for -1, as a negative int64 takes the full varint length. The total of 19 bytes is the
  // 13 in the next check.
  EXPECT_EQ(hex_of(buffer.ints()), "0A 03 00 01 00 12 0C 05 00 FF FF FF FF FF FF FF FF FF 01");
  // No field 1 while the sender has not numbered the property.
  EXPECT_EQ(hex_of(buffer), "12 13 " + hex_of(buffer.ints()) + " 32 10 " + kIdHex);
}

TEST(PropertyBuffers, AllPresentStillSendsTheFlags) {
  const std::uint8_t missing[] = {0, 0};
  const double values[] = {1.0, 2.0};
  const auto item = make_property_buffer(kId, missing, std::span<const double>(values));
  // Four bytes in spaced hex take 11 characters, which leaves just the flags field to compare.
  EXPECT_EQ(hex_of(item.property_buffer().floats()).substr(0, 11), "0A 02 00 00");
}

TEST(PropertyBuffers, EmptyVectorsAndStringsKeepTheirPlace) {
  const std::uint8_t missing[] = {0, 1, 0};
  const std::vector<double> vectors[] = {{1.5}, {}, {2.0, 3.0}};
  const auto item =
      make_property_buffer(kId, missing, std::span<const std::vector<double>>(vectors));
  const auto& floats = item.property_buffer().vec_floats();
  ASSERT_EQ(floats.floats_size(), 3);
  EXPECT_EQ(hex_of(floats.floats(1)), "");
  // "12 00" is the empty vector, kept as a zero-length entry. The following "12 12" opens the
  // third one with 18 bytes: a two-byte header and two doubles.
  EXPECT_NE(hex_of(floats).find("12 00 12 12"), std::string::npos) << hex_of(floats);

  const std::string strings[] = {"a", ""};
  const std::uint8_t string_missing[] = {0, 1};
  const auto text =
      make_property_buffer(kId, string_missing, std::span<const std::string>(strings));
  // The absent second string still goes out as "12 00"; without it the receiver would have two
  // flags but one string.
  EXPECT_EQ(hex_of(text.property_buffer().strings()), "0A 02 00 01 12 01 61 12 00");
}

// The generated encoder writes fields strictly by number, so the id (6) goes before members
// numbered above it; receivers read fields in any order, so the message is the same.
TEST(PropertyBuffers, NumberedVecBoolsCarryNumberMemberAndId) {
  const std::uint8_t missing[] = {0};
  const std::vector<bool> values[] = {{true, false}};
  auto item = make_property_buffer(kId, missing, std::span<const std::vector<bool>>(values));
  // The builder leaves the number at 0, so the sender fills it in afterwards.
  item.mutable_property_buffer()->set_property_number(3);
  EXPECT_EQ(hex_of(item.property_buffer()),
            "08 03 32 10 " + kIdHex + " 5A 09 0A 01 00 12 04 0A 02 01 00");
  // The same fields in the member-first order decode to the same message.
  proto::PropertyBuffer member_first;
  ASSERT_TRUE(decode_message(from_hex("08 03 5A 09 0A 01 00 12 04 0A 02 01 00 32 10 " + kIdHex),
                             member_first));
  // Serializing both again removes the difference in field order, so equal bytes mean equal
  // messages.
  EXPECT_EQ(member_first.SerializeAsString(), item.property_buffer().SerializeAsString());
}

// With no flags and no values the member is still selected, as "3A 00" (field 7, length 0), so the
// receiver can tell which value type was meant.
TEST(PropertyBuffers, EmptyMemberIsStillWritten) {
  const auto item =
      make_property_buffer(kId, std::span<const std::uint8_t>(), std::span<const float>());
  EXPECT_EQ(hex_of(item.property_buffer()), "32 10 " + kIdHex + " 3A 00");
}

// Shows which header fields vanish at their default and which are written once set, even when zero
// or empty.
TEST(StreamItems, HeaderExamples) {
  proto::Header header = header_default();
  EXPECT_EQ(hex_of(header), "");
  set_header_feature_type(header, proto::SubdividedGeometry);
  EXPECT_EQ(hex_of(header), "20 05");
  // PointSet is the enum's zero value, so setting it removes the "20 05" written before. srs_id 0
  // does stay, as "08 00", because it was set explicitly.
  set_header_feature_type(header, proto::PointSet);
  header.mutable_srs()->set_srs_id(0);
  EXPECT_EQ(hex_of(header), "42 02 08 00");

  proto::Header part = header_default();
  // An empty collection id differs from an unset one: it is written as "6A 00".
  part.set_belongs_to_collection("");
  EXPECT_EQ(hex_of(part), "6A 00");
  part.set_belongs_to_collection(uuid_bytes(kId));
  part.set_commit_id(7);
  part.set_temporal_z_axis(true);
  EXPECT_EQ(hex_of(part), "6A 10 " + kIdHex + " 70 07 78 01");

  proto::RequestSrs epsg;
  // Calling mutable_epsg is enough to select that member, although nothing is filled in.
  epsg.mutable_params()->mutable_epsg();
  EXPECT_EQ(hex_of(epsg), "12 02 42 00");
}

TEST(StreamItems, AttributeValues) {
  using kel_geometry::AttributeKey;
  // The key BA 3E decodes to 7994 = 999 * 8 + 2, so field 999 with length 0 marks a value that is
  // explicitly not set. A FeatureAttribute with no value chosen encodes to nothing.
  EXPECT_EQ(
      hex_of(attribute_value_to_proto(AttributeKey::custom(""), kel_geometry::AttributeNotSet{})),
      "BA 3E 00");
  EXPECT_EQ(hex_of(proto::FeatureAttribute{}), "");
  EXPECT_EQ(hex_of(attribute_value_to_proto(AttributeKey::custom(""), std::int64_t{0})), "18 00");
  EXPECT_EQ(hex_of(attribute_value_to_proto(AttributeKey::custom(""), false)), "28 00");
  const auto colour = attribute_value_to_proto(AttributeKey::custom("c"),
                                               kel_geometry::Color{1.0f, 0.5f, 0.0f, 0.0f});
  // Field 7 holds 0A = 10 bytes, the floats 1.0 and 0.5 with their keys. The two zero components
  // are left out.
  EXPECT_EQ(hex_of(colour), "0A 01 63 3A 0A 0D 00 00 80 3F 15 00 00 00 3F");
  const auto named = attribute_value_to_proto(AttributeKey::oname(), std::string("x"));
  EXPECT_EQ(named.name(), kel_geometry::fmt_attribute_key(AttributeKey::oname()));
  EXPECT_EQ(named.id(), 0);
  EXPECT_EQ(named.string_value(), "x");
}

// The id's field number depends on the message: 2 in point, face and flag buffers, 1 in the footer
// and the elevation buffer.
TEST(StreamItems, BuffersWriteTheirIdsUnderTheirOwnKeys) {
  EXPECT_EQ(hex_of(make_point_buffer_msg(kId, {}).point_buffer()), "12 10 " + kIdHex);
  std::string footer_id;
  set_uuid_bytes(footer_id, kId);
  EXPECT_EQ(hex_of(make_footer_msg(std::move(footer_id))), "2A 12 0A 10 " + kIdHex);
  // An empty id still leaves a footer in the item, so the receiver sees a footer and not an empty
  // item.
  EXPECT_EQ(hex_of(make_footer_msg(std::string())), "2A 00");

  const std::uint8_t no_flags[] = {0};
  const double heights[] = {0.0};
  const auto elevation = make_elevation_buffer_msg(new_elevation_buffer(kId, no_flags, heights));
  EXPECT_TRUE(hex_of(elevation.elevation_buffer()).starts_with("0A 10 " + kIdHex + " 12 "));

  const kel_geometry::IndexedSplitNode node{};
  const auto split = make_split_nodes_buffer_msg(kId, std::span(&node, 1));
  EXPECT_TRUE(hex_of(split).starts_with("42 "));
  EXPECT_TRUE(split.split_nodes_buffer().split_nodes(0).has_destination());
  // The zeroed node omits its first field but writes the empty destination as "12 00", so
  // has_destination stays true.
  EXPECT_EQ(hex_of(split.split_nodes_buffer().split_nodes(0)),
            "12 00 1A 08 00 00 00 00 00 00 00 00");

  const kel_geometry::CellFace face{kel_geometry::FaceOrientation::VMinus, 9};
  const auto faces = make_cell_faces_buffer_msg(2, kId, std::span(&face, 1));
  // The length 1A = 26 is 6 bytes for the face (orientation 3, index 9), 18 for the id and 2 for
  // the trailing number.
  EXPECT_EQ(hex_of(faces), "4A 1A 0A 04 08 03 10 09 12 10 " + kIdHex + " 18 02");

  const std::uint8_t flag_bytes[] = {1, 2};
  const auto flags = make_flags_buffer_msg(kId, flag_bytes, proto::NodeFlags);
  EXPECT_EQ(hex_of(flags.flags_buffer()), "0A 02 01 02 12 10 " + kIdHex + " 18 02");
}

TEST(StreamItems, PrimitivesKeepTheirIndexOrder) {
  const std::array<std::uint64_t, 3> triangle = {4, 5, 6};
  const auto item = make_primitive_buffer_msg(kId, std::span(&triangle, 1));
  ASSERT_EQ(item.primitive_buffer().primitives_size(), 1);
  // The indices are packed varints, one byte apiece here because they are below 128.
  EXPECT_EQ(hex_of(item.primitive_buffer().primitives(0)), "0A 03 04 05 06");
  const std::array<std::uint64_t, 4> tetrahedron = {1, 2, 3, 4};
  EXPECT_EQ(make_primitive_buffer_msg(kId, std::span(&tetrahedron, 1))
                .primitive_buffer()
                .primitives(0)
                .indices_size(),
            4);
}

TEST(StreamItems, PointsRoundTrip) {
  // 1e300 does not fit in a float, so exact equality after decoding shows that coordinates travel
  // as doubles.
  const kel_geometry::Point points[] = {{1.0, 2.0, 3.0}, {-0.5, 0.0, 1e300}};
  const auto item = make_point_buffer_msg(kId, points);
  proto::CreateFeatureStream decoded;
  ASSERT_TRUE(decode_message(item.SerializeAsString(), decoded));
  ASSERT_EQ(decoded.point_buffer().points_size(), 2);
  EXPECT_EQ(point_from_proto(decoded.point_buffer().points(1)), points[1]);
  EXPECT_EQ(decoded.point_buffer().id(), uuid_bytes(kId));
}

TEST(GeometryConversions, GridRecordsKeepEveryComponent) {
  const kel_geometry::GridBound bound{{-1, 2, 3}, {4, 5, 6}};
  const auto wire = grid_bound_to_proto(bound);
  EXPECT_EQ(wire.lower().u(), -1);
  EXPECT_EQ(wire.upper().w(), 6);

  auto orientation = kel_geometry::new_grid_orientation({1, 0, 0}, {0, 2, 0}, {0, 0, 3});
  ASSERT_TRUE(orientation);
  const auto axes = grid_orientation_to_proto(*orientation);
  EXPECT_EQ(axes.dv().y(), 2.0);
  EXPECT_TRUE(axes.has_du());
  // The axis is (1, 0, 0); y and z are zero and therefore not on the wire.
  EXPECT_EQ(hex_of(axes.du()), "09 00 00 00 00 00 00 F0 3F");

  auto flags = kel_geometry::new_region_flags({"a", "b"}, 2);
  ASSERT_TRUE(flags);
  const auto header = region_flags_header_to_proto(*flags);
  EXPECT_EQ(header.flag_esize(), 2u);
  ASSERT_EQ(header.flag_names_size(), 2);
  EXPECT_EQ(header.flag_names(1), "b");
  // The source still has its names, so building the header must not move them out.
  EXPECT_EQ(flags->flag_names().size(), 2u);

  EXPECT_EQ(property_datatype_to_proto(kel_geometry::PropertyType::Float32), proto::Float32);
  EXPECT_EQ(property_datatype_to_proto(kel_geometry::PropertyType::Bool), proto::Bool);
  EXPECT_EQ(property_datatype_to_proto(kel_geometry::PropertyType::VecBool), proto::VecBool);
  EXPECT_EQ(face_orientation_to_proto(kel_geometry::FaceOrientation::WMinus), proto::WMinus);
}

// A frame is one zero flag byte, a four-byte length and the body. Here 14 = 20 bytes: the footer's
// two-byte header plus 18 for the id field. An empty message still gets its five-byte prefix.
TEST(StreamFraming, FooterFrameIsPrefixAndBody) {
  SendBuffer buffer;
  std::string id = uuid_bytes(kId);
  auto framed = encode_stream_message(make_footer_msg(std::move(id)), buffer);
  ASSERT_TRUE(framed);
  EXPECT_EQ(to_hex(*framed), "00 00 00 00 14 2A 12 0A 10 " + kIdHex);
  auto empty = encode_stream_message(proto::CreateFeatureStream{}, buffer);
  ASSERT_TRUE(empty);
  EXPECT_EQ(to_hex(*empty), "00 00 00 00 00");
}

// 4096 points at 27 bytes each exceed 65535 bytes, so the length fills three of its four bytes and
// a wrong byte order would show.
TEST(StreamFraming, LengthIsBigEndian) {
  std::vector<kel_geometry::Point> points(4096, kel_geometry::Point{1.0, 2.0, 3.0});
  SendBuffer buffer;
  auto framed = encode_stream_message(make_point_buffer_msg(kId, points), buffer);
  ASSERT_TRUE(framed);
  const std::size_t body = framed->size() - kFramePrefixSize;
  // Going through unsigned char keeps bytes of 80 and above from turning negative before the
  // shifts.
  const auto byte = [&](int i) {
    return static_cast<std::size_t>(static_cast<unsigned char>((*framed)[i]));
  };
  EXPECT_EQ((byte(1) << 24) | (byte(2) << 16) | (byte(3) << 8) | byte(4), body);
  proto::CreateFeatureStream decoded;
  ASSERT_TRUE(decode_message(std::string_view(*framed).substr(kFramePrefixSize), decoded));
  EXPECT_EQ(decoded.point_buffer().points_size(), 4096);
}

}  // namespace
}  // namespace kel_network
