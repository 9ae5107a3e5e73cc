// The bytes upload items go out as: every batch kind, the header and the footer, built fresh and
// built into items that held other batches before, against bytes made without our builders or
// our point writer (written out by hand, or the generated setters and protobuf's own serializer).
#include "kel_network/upload_item_bytes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "kel_network/sending_geometry/header.hpp"
#include "kel_network/stream_encoding.hpp"
#include "kel_network/stream_messages.hpp"
#include "wire_bytes.hpp"

namespace kel_network {
namespace {

using testing::from_hex;
using testing::to_hex;
using Item = proto::CreateFeatureStream;
using kel_geometry::Point;

// Checks that upload items are encoded to exactly the bytes protobuf itself would give. A table of
// steps pairs a builder call that fills an item with a function that makes the same item through
// the generated setters; the first is encoded by UploadItemWriter, the second by
// SerializeAsString. The table runs on new items, on one item refilled in sequence and on pairs of
// steps, because a refilled item may keep state from its earlier batch. Other tests pin items to
// hexadecimal written by hand, feed in unknown fields and check the length prefix of stream
// framing.
const PartId kItemId = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                        0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const std::string kItemIdHex = "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF";
// Shares no byte with kItemId, so an id left over from an earlier batch, or two ids swapped in the
// header, shows up in the comparison.
const PartId kOtherId = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                         0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};
const std::string kOtherIdHex = "B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF";

std::string id_bytes(const PartId& id) {
  return {reinterpret_cast<const char*>(id.data()), id.size()};
}

// What the create call sends for the item.
std::string wire(const Item& item) {
  const UploadItemWriter writer(item);
  // The filler is 0x55 and not zero, so a byte the writer skips does not pass for a zero that
  // belongs in a coordinate.
  std::string bytes(writer.size(), '\x55');
  auto* begin = reinterpret_cast<std::uint8_t*>(bytes.data());
  // write returns the position after its last byte, so this fails when the announced size and the
  // bytes written differ. It is an EXPECT because ASSERT cannot be used in a function that returns
  // a value.
  EXPECT_EQ(writer.write(begin), begin + bytes.size());
  return bytes;
}

// --- Expected items, built with the generated setters only ---------------------------------

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// +0.0 is the one value proto3 leaves out; the others must all be written, -0.0 and NaN included.
const double kCoordinates[] = {0.0,
                               -0.0,
                               1.0,
                               -1.5,
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::max(),
                               kInfinity,
                               -kInfinity,
                               std::numeric_limits<double>::quiet_NaN(),
                               4.5e5 + 0.25,
                               5.7e6 - 0.5,
                               -1200.125};
constexpr std::size_t kValues = std::size(kCoordinates);

// x, y and z run through the values at different paces, so every mix of left-out and written
// coordinates occurs.
std::vector<Point> points(std::size_t count, std::size_t seed) {
  std::vector<Point> out;
  for (std::size_t i = seed; i < seed + count; ++i) {
    // x moves on with each i, y after 12 and z after 144, so the mixes repeat after 1728 points.
    // For i = 1234, x is entry 10 (1234 % 12), y entry 6 (102 % 12) and z entry 8 (1234 / 144):
    // 5699999.5, infinity and NaN.
    out.push_back({kCoordinates[i % kValues], kCoordinates[i / kValues % kValues],
                   kCoordinates[i / (kValues * kValues) % kValues]});
  }
  return out;
}

Item expected_points(const std::vector<Point>& values, const PartId& id) {
  Item item;
  auto& batch = *item.mutable_point_buffer();
  for (const auto& value : values) {
    auto& point = *batch.add_points();
    point.set_x(value.x);
    point.set_y(value.y);
    point.set_z(value.z);
  }
  batch.set_id(id_bytes(id));
  return item;
}

template <std::size_t N>
std::vector<std::array<std::uint64_t, N>> primitives(std::size_t count, std::uint64_t seed) {
  std::vector<std::array<std::uint64_t, N>> out(count);
  std::uint64_t index = seed;
  // Indices from 0 past the one- and two-byte varint limits.
  for (auto& primitive : out) {
    // The step of 37 reaches two bytes at 4 * 37 = 148 and three at 443 * 37 = 16391. The
    // remainder takes 1082 * 37 = 40034 back to 34, so long batches mix the lengths again.
    for (auto& corner : primitive) corner = (index++ * 37) % 40'000;
  }
  return out;
}

template <std::size_t N>
Item expected_primitives(const std::vector<std::array<std::uint64_t, N>>& values,
                         const PartId& id) {
  Item item;
  auto& batch = *item.mutable_primitive_buffer();
  for (const auto& value : values) {
    auto& primitive = *batch.add_primitives();
    // Entries of a repeated field are written even when they are 0, so corner index 0 stays in the
    // bytes, unlike a zero in a single field.
    for (auto corner : value) primitive.add_indices(corner);
  }
  batch.set_id(id_bytes(id));
  return item;
}

// Five flags for the five entries in each value list below. Positions 1 and 4 are marked missing,
// yet the expected items still carry the values there, so a builder must not drop them.
const std::uint8_t kMissing[] = {0, 1, 0, 0, 1};

// The property batch of the expected item with its flags, its id and its number.
template <class Member>
Item expected_property(std::uint32_t number, Member* (proto::PropertyBuffer::*member)(),
                       auto add_values) {
  Item item;
  auto& batch = *item.mutable_property_buffer();
  batch.set_property_number(number);
  auto& values = *(batch.*member)();
  for (auto flag : kMissing) values.add_missing(flag != 0);
  add_values(values);
  batch.set_id(id_bytes(kItemId));
  return item;
}

const std::vector<std::int64_t> kInts = {5, 0, -1, std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max()};
// Inside a repeated field both zeros are written, and their sign must survive. The items are
// compared as bytes, which lets NaN match itself.
const std::vector<double> kFloats = {1.5, 0.0, -0.0, kInfinity,
                                     std::numeric_limits<double>::quiet_NaN()};
// A plain array, since std::vector<bool> packs its elements and has no contiguous bools for a span
// to cover.
const bool kBools[] = {true, false, false, true, true};
// 200 characters need a two-byte length, and the empty string must still go out as an entry so
// that later strings keep their positions.
const std::vector<std::string> kStrings = {"a", "", std::string(200, 'x'), "\xC3\xBC", "end"};
const std::vector<float> kFloats32 = {1.5f, 0.0f, -0.0f, -3.25f, 1e-45f};
// Position 1 is empty and flagged missing, 3 is empty but not flagged, and 4 is flagged but
// filled, so neither property can be inferred from the other.
const std::vector<std::vector<std::int64_t>> kVecInts = {{1, 2}, {}, {-3}, {}, {0, 300}};
const std::vector<std::vector<double>> kVecFloats = {{1.5}, {}, {2.0, 3.0}, {-0.0}, {}};
const std::vector<std::vector<float>> kVecFloats32 = {{1.5f}, {}, {0.0f}, {}, {2.5f, 7.0f}};
const std::vector<std::vector<bool>> kVecBools = {{true, false}, {}, {true}, {}, {false}};

// --- One batch of each kind, as a builder step and as its expected item --------------------

struct Step {
  std::string name;
  std::function<void(Item&)> fill;
  std::function<Item()> expected;
};

// The lambdas capture local data by value because they run after this function has returned.
std::vector<Step> steps() {
  std::vector<Step> out;
  // 4096 points cover the 1728 mixes more than twice, 0 leaves a batch with just its id, and the
  // single point from seed 8 is (NaN, 0, 0), so one coordinate is written. The counts fall and
  // rise in turn, which makes a refilled item both shrink and grow.
  for (const auto& [count, seed] : std::vector<std::pair<std::size_t, std::size_t>>{
           {4096, 0}, {10, 1234}, {4095, 77}, {0, 0}, {1, 8}}) {
    const auto values = points(count, seed);
    out.push_back({"points " + std::to_string(count),
                   [=](Item& item) { fill_point_buffer_msg(item, kItemId, values); },
                   [=] { return expected_points(values, kItemId); }});
  }
  const auto segments = primitives<2>(4096, 0);
  out.push_back({"segments",
                 [=](Item& item) { fill_primitive_buffer_msg(item, kItemId, segments); },
                 [=] { return expected_primitives(segments, kItemId); }});
  const auto triangles = primitives<3>(100, 5);
  out.push_back({"triangles",
                 [=](Item& item) { fill_primitive_buffer_msg(item, kOtherId, triangles); },
                 [=] { return expected_primitives(triangles, kOtherId); }});
  const auto tetrahedra = primitives<4>(4096, 9);
  out.push_back({"tetrahedra",
                 [=](Item& item) { fill_primitive_buffer_msg(item, kItemId, tetrahedra); },
                 [=] { return expected_primitives(tetrahedra, kItemId); }});

  // A sender numbers its property after building the batch; the next batch starts from 0 again.
  out.push_back({"ints numbered 3",
                 [](Item& item) {
                   fill_property_buffer(item, kItemId, kMissing, std::span(kInts));
                   item.mutable_property_buffer()->set_property_number(3);
                 },
                 [] {
                   return expected_property(3, &proto::PropertyBuffer::mutable_ints,
                                            [](proto::IntBuffer& values) {
                                              for (auto value : kInts) values.add_ints(value);
                                            });
                 }});
  out.push_back(
      {"floats",
       [](Item& item) { fill_property_buffer(item, kItemId, kMissing, std::span(kFloats)); },
       [] {
         return expected_property(0, &proto::PropertyBuffer::mutable_floats,
                                  [](proto::Float64Buffer& values) {
                                    for (auto value : kFloats) values.add_floats(value);
                                  });
       }});
  out.push_back({"bools",
                 [](Item& item) {
                   fill_property_buffer(item, kItemId, kMissing, std::span<const bool>(kBools));
                 },
                 [] {
                   return expected_property(0, &proto::PropertyBuffer::mutable_bools,
                                            [](proto::BoolBuffer& values) {
                                              for (auto value : kBools) values.add_bools(value);
                                            });
                 }});
  out.push_back(
      {"strings",
       [](Item& item) { fill_property_buffer(item, kItemId, kMissing, std::span(kStrings)); },
       [] {
         return expected_property(0, &proto::PropertyBuffer::mutable_strings,
                                  [](proto::StringBuffer& values) {
                                    for (const auto& value : kStrings) {
                                      values.add_strings(value);
                                    }
                                  });
       }});
  out.push_back(
      {"floats32",
       [](Item& item) { fill_property_buffer(item, kItemId, kMissing, std::span(kFloats32)); },
       [] {
         return expected_property(0, &proto::PropertyBuffer::mutable_floats32,
                                  [](proto::Float32Buffer& values) {
                                    for (auto value : kFloats32) values.add_floats(value);
                                  });
       }});
  out.push_back(
      {"vec ints",
       [](Item& item) { fill_property_buffer(item, kItemId, kMissing, std::span(kVecInts)); },
       [] {
         return expected_property(0, &proto::PropertyBuffer::mutable_vec_ints,
                                  [](proto::VecIntBuffer& values) {
                                    for (const auto& vector : kVecInts) {
                                      // The entry is added before its elements, so an empty vector
                                      // still yields an empty sub-message and the later vectors
                                      // keep their places.
                                      auto& value = *values.add_ints();
                                      for (auto element : vector) value.add_vec(element);
                                    }
                                  });
       }});
  out.push_back(
      {"vec floats",
       [](Item& item) { fill_property_buffer(item, kItemId, kMissing, std::span(kVecFloats)); },
       [] {
         return expected_property(0, &proto::PropertyBuffer::mutable_vec_floats,
                                  [](proto::VecFloat64Buffer& values) {
                                    for (const auto& vector : kVecFloats) {
                                      auto& value = *values.add_floats();
                                      for (auto element : vector) value.add_vec(element);
                                    }
                                  });
       }});
  out.push_back(
      {"vec floats32",
       [](Item& item) { fill_property_buffer(item, kItemId, kMissing, std::span(kVecFloats32)); },
       [] {
         return expected_property(0, &proto::PropertyBuffer::mutable_vec_floats32,
                                  [](proto::VecFloat32Buffer& values) {
                                    for (const auto& vector : kVecFloats32) {
                                      auto& value = *values.add_floats();
                                      for (auto element : vector) value.add_vec(element);
                                    }
                                  });
       }});
  out.push_back(
      {"vec bools",
       [](Item& item) { fill_property_buffer(item, kItemId, kMissing, std::span(kVecBools)); },
       [] {
         return expected_property(0, &proto::PropertyBuffer::mutable_vec_bools,
                                  [](proto::VecBoolBuffer& values) {
                                    for (const auto& vector : kVecBools) {
                                      auto& value = *values.add_bools();
                                      for (bool element : vector) value.add_vec(element);
                                    }
                                  });
       }});

  const double heights[] = {0.0, 12.5, -3.0};
  const std::uint8_t height_missing[] = {1, 0, 0};
  out.push_back({"elevation",
                 [=](Item& item) {
                   fill_elevation_buffer_msg(
                       item, new_elevation_buffer(kItemId, height_missing, heights));
                 },
                 [=] {
                   Item item;
                   auto& batch = *item.mutable_elevation_buffer();
                   batch.set_id(id_bytes(kItemId));
                   auto& data = *batch.mutable_data();
                   for (auto flag : height_missing) data.add_missing(flag != 0);
                   for (auto height : heights) data.add_floats(height);
                   return item;
                 }});
  const std::uint8_t flag_bytes[] = {0, 7, 255};
  out.push_back(
      {"flags",
       [=](Item& item) { fill_flags_buffer_msg(item, kItemId, flag_bytes, proto::RegionFlags); },
       [=] {
         Item item;
         auto& batch = *item.mutable_flags_buffer();
         // The length is given because the literal starts with a zero byte; a string made from the
         // pointer alone would be empty.
         batch.set_flag_data(std::string("\x00\x07\xFF", 3));
         batch.set_id(id_bytes(kItemId));
         batch.set_flag_kind(proto::RegionFlags);
         return item;
       }});
  kel_geometry::IndexedSplitNode split{};
  split.index = 300;
  split.data.destination = {1.0, 0.0, -2.0};
  split.data.shifted_cells = {true, false, false, true, false, false, false, true};
  out.push_back(
      {"split nodes",
       [=](Item& item) { fill_split_nodes_buffer_msg(item, kItemId, std::span(&split, 1)); },
       [=] {
         Item item;
         auto& batch = *item.mutable_split_nodes_buffer();
         auto& node = *batch.add_split_nodes();
         node.set_vertex_index(300);
         node.mutable_destination()->set_x(1.0);
         node.mutable_destination()->set_z(-2.0);
         for (bool shifted : split.data.shifted_cells) node.add_shifted_cells(shifted);
         batch.set_id(id_bytes(kItemId));
         return item;
       }});
  // The second face has both of its parts at zero, so it must come out as an empty entry and not
  // vanish from the list.
  const kel_geometry::CellFace faces[] = {{kel_geometry::FaceOrientation::WMinus, 9},
                                          {kel_geometry::FaceOrientation::UPlus, 0}};
  out.push_back({"cell faces",
                 [=](Item& item) { fill_cell_faces_buffer_msg(item, 4, kItemId, faces); },
                 [=] {
                   Item item;
                   auto& batch = *item.mutable_cell_faces_buffer();
                   auto& first = *batch.add_cell_faces();
                   first.set_face_orientation(proto::WMinus);
                   first.set_cell_index(9);
                   batch.add_cell_faces()->set_face_orientation(proto::UPlus);
                   batch.set_id(id_bytes(kItemId));
                   batch.set_face_number(4);
                   return item;
                 }});
  return out;
}

void expect_bytes_of(const Step& step, const Item& item) {
  const std::string expected = step.expected().SerializeAsString();
  const std::string actual = wire(item);
  // The sizes must match first: std::mismatch with three iterators reads as many expected bytes as
  // there are actual ones. A failed ASSERT leaves just this helper, so the caller's loop goes on
  // with the next step.
  ASSERT_EQ(actual.size(), expected.size()) << step.name;
  // The first differing byte tells more than two long hex strings.
  const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin());
  EXPECT_TRUE(mismatch.first == actual.end())
      << step.name << ": first difference at byte " << (mismatch.first - actual.begin());
}

TEST(UploadItemBytes, EveryBatchKindBuiltFreshGivesProtobufsBytes) {
  for (const auto& step : steps()) {
    Item item;
    step.fill(item);
    expect_bytes_of(step, item);
  }
}

// An item goes back to the senders after it was written and takes the next batch, of whatever
// kind and size: the earlier batch must leave no trace in the bytes.
TEST(UploadItemBytes, AnItemRefilledBatchAfterBatchGivesTheBytesOfAFreshOne) {
  // The first pass runs in table order and the second backwards, so neighbouring steps meet in
  // both orders.
  auto sequence = steps();
  for (int pass = 0; pass < 2; ++pass) {
    Item item;
    for (const auto& step : sequence) {
      step.fill(item);
      expect_bytes_of(step, item);
    }
    std::reverse(sequence.begin(), sequence.end());
  }
  // Every batch kind following every other one.
  for (const auto& before : sequence) {
    // A step also follows itself here: 21 steps give 441 pairs. Unlike in the sequence above, the
    // first batch is not encoded before the second replaces it.
    for (const auto& after : sequence) {
      SCOPED_TRACE(before.name + " then " + after.name);
      Item item;
      before.fill(item);
      after.fill(item);
      expect_bytes_of(after, item);
    }
  }
}

TEST(UploadItemBytes, ThePointWriterMatchesTheBytesWrittenOutByHand) {
  const std::vector<Point> values = {{1.0, 2.0, 3.0}, {0.0, -0.0, 0.5}, {0.0, 0.0, 0.0}};
  // 1B hex is 27 bytes: three coordinates of one key byte (09, 11, 19) and eight value bytes. The
  // second point below has 12 hex, or 18, because its x is left out.
  const std::string first =
      "0A 1B 09 00 00 00 00 00 00 F0 3F 11 00 00 00 00 00 00 00 40 "
      "19 00 00 00 00 00 00 08 40";
  // +0.0 is left out, -0.0 is not; a point at the origin is an empty sub-message.
  const std::string second = "0A 12 11 00 00 00 00 00 00 00 80 19 00 00 00 00 00 00 E0 3F";
  const std::string origin = "0A 00";
  // 45 hex is 69 bytes: 29 for the first point, 20 for the second, 2 for the origin and 18 for the
  // id with its key and length.
  const std::string expected =
      "12 45 " + first + " " + second + " " + origin + " 12 10 " + kItemIdHex;
  EXPECT_EQ(to_hex(wire(make_point_buffer_msg(kItemId, values))), expected);

  Item refilled = make_point_buffer_msg(kOtherId, points(300, 3));
  fill_point_buffer_msg(refilled, kItemId, values);
  EXPECT_EQ(to_hex(wire(refilled)), expected);

  EXPECT_EQ(to_hex(wire(make_point_buffer_msg(kItemId, {}))), "12 12 12 10 " + kItemIdHex);
  Item no_id;
  // Asking for the mutable batch makes it present, so the item still gets the key and a length of
  // 0.
  no_id.mutable_point_buffer();
  EXPECT_EQ(to_hex(wire(no_id)), "12 00");
}

TEST(UploadItemBytes, PrimitivesHeaderAndFooterMatchTheBytesWrittenOutByHand) {
  // The batch has 1F hex, or 31 bytes: 6 for {0, 1}, 7 for {1, 300}, where 300 takes the two bytes
  // AC 02, and 18 for the id.
  const std::array<std::uint64_t, 2> segments[] = {{0, 1}, {1, 300}};
  EXPECT_EQ(to_hex(wire(make_primitive_buffer_msg(kItemId, segments))),
            "1A 1F 0A 04 0A 02 00 01 0A 05 0A 03 01 AC 02 12 10 " + kItemIdHex);
  const std::array<std::uint64_t, 3> triangle[] = {{4, 5, 6}};
  EXPECT_EQ(to_hex(wire(make_primitive_buffer_msg(kItemId, triangle))),
            "1A 19 0A 05 0A 03 04 05 06 12 10 " + kItemIdHex);

  // These options give a header body of 31 hex, or 49 bytes: 3 for the name, 2 for the type, 2 for
  // the class, 4 for the reference system, 18 for each of the two ids and 2 for the commit.
  sending_geometry::UploadOptions options;
  options.srs.set_srs_id(7);
  options.feature_class_id = 10;
  options.commit_id = 3;
  options.name = "p";
  const auto header = sending_geometry::make_header(options, std::nullopt, proto::MultiLine, {},
                                                    std::nullopt, kItemId, kOtherId);
  // Name, feature type, class, reference system, id, collection, commit; zeros left out.
  EXPECT_EQ(to_hex(wire(header)), "0A 31 12 01 70 20 02 38 0A 42 02 08 07 62 10 " + kItemIdHex +
                                      " 6A 10 " + kOtherIdHex + " 70 03");
  EXPECT_EQ(to_hex(wire(make_footer_msg(uuid_bytes(kItemId)))), "2A 12 0A 10 " + kItemIdHex);
}

TEST(UploadItemBytes, ItemsWithUnknownFieldsAreLeftToProtobuf) {
  // A point batch read back from bytes that carry a field this build does not know.
  Item parsed;
  // Unknown fields sit at two levels: F8 01 05 is field 31 inside the batch, and A0 01 01 is field
  // 20 on the item itself. An encoder that looked at the points and the id alone would drop both.
  ASSERT_TRUE(
      parsed.ParseFromString(from_hex("12 14 0A 09 09 00 00 00 00 00 00 F0 3F F8 01 05 "
                                      "12 04 01 02 03 04 A0 01 01")));
  // Compared with protobuf's own output and not with the input: the serializer puts unknown fields
  // after the known ones, while field 31 stands before the id in the input.
  EXPECT_EQ(wire(parsed), parsed.SerializeAsString());
}

// Large and small items alternate through one buffer, so a footer framed after 4096 points must
// not carry a tail of them.
TEST(StreamFraming, TheReusedBufferFramesEachItemAlone) {
  SendBuffer buffer;
  const auto big = make_point_buffer_msg(kItemId, points(4096, 1));
  const auto small = make_footer_msg(uuid_bytes(kItemId));
  for (const Item* item : {&big, &small, &big, &small}) {
    auto framed = encode_stream_message(*item, buffer);
    ASSERT_TRUE(framed);
    const std::string body = wire(*item);
    const auto size = static_cast<std::uint32_t>(body.size());
    // A zero byte, then the body size with its highest byte first. The footer's body is 20 bytes,
    // so its prefix is 00 00 00 00 14. The braces build the string from single chars, so the zeros
    // do not end it.
    const std::string prefix = {'\0', static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                                static_cast<char>(size >> 8), static_cast<char>(size)};
    EXPECT_EQ(*framed, prefix + body);
  }
}

}  // namespace
}  // namespace kel_network
