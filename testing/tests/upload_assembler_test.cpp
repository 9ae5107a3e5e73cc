// Order and content checks of the upload reassembly, one broken stream per case.
#include "kel_testing/upload_assembler.hpp"

#include <gtest/gtest.h>

#include "server_test_support.hpp"

namespace kel_testing {
namespace {

using namespace test_support;

struct BrokenStream {
  // Becomes part of the GoogleTest name, so it must be unique and made of letters, digits or
  // underscores, without spaces.
  std::string name;
  std::vector<proto::CreateFeatureStream> items;
  std::string error;
};

const std::string kCollection = id_bytes('c');
const std::string kPart = id_bytes('p');

// One batch with a single integer and its missing flag. The number selects a property by its
// position in the part header's list, counted from 0.
proto::CreateFeatureStream property_item(const std::string& id, std::uint32_t number) {
  proto::CreateFeatureStream item;
  item.mutable_property_buffer()->set_id(id);
  item.mutable_property_buffer()->set_property_number(number);
  item.mutable_property_buffer()->mutable_ints()->add_ints(1);
  item.mutable_property_buffer()->mutable_ints()->add_missing(false);
  return item;
}

std::vector<BrokenStream> broken_streams() {
  const auto collection = header_item(kCollection, proto::SubdividedGeometry);
  const auto part = header_item(kPart, proto::MultiLine, kCollection);
  // The declared property has no name, which is why the expected message shows empty parentheses;
  // its Float64 type clashes with the integers from property_item.
  auto part_with_float = part;
  auto* declared = part_with_float.mutable_header()->add_properties();
  declared->set_tpe(proto::Float64);
  auto short_id = collection;
  short_id.mutable_header()->set_id("short");
  // Unknown ids are reported as hex, two digits per byte: 'x' is 0x78 and 'p' is 0x70, so sixteen
  // of them give the 32-digit strings below. In the point set case, "part 0" is the index and
  // "type 0" the numeric value of the geometry type. The dangling segment names point 2 while two
  // points allow just 0 and 1.
  return {
      {"BufferBeforeHeader",
       {points_item(kCollection, 0, 1)},
       "the stream began with PointBuffer instead of a Header"},
      {"ShortId", {short_id}, "a Header whose id has 5 bytes instead of 16"},
      {"SecondRoot",
       {collection, header_item(kPart, proto::PointSet)},
       "a second Header that belongs to no collection"},
      {"PartOfUnknownCollection",
       {collection, header_item(kPart, proto::Tin, id_bytes('x'))},
       "a Header that belongs to the unknown collection 78787878787878787878787878787878"},
      {"BufferForUnknownGeometry",
       {collection, points_item(kPart, 0, 1)},
       "PointBuffer for the unknown geometry 70707070707070707070707070707070"},
      {"BufferAfterFooter",
       {collection, part, footer_item(kPart), points_item(kPart, 0, 1)},
       "PointBuffer for part 0 after its footer"},
      {"AnythingAfterTheCollectionFooter",
       {collection, footer_item(kCollection), points_item(kCollection, 0, 1)},
       "PointBuffer after the collection's footer"},
      {"UndeclaredProperty",
       {collection, part, property_item(kPart, 0)},
       "PropertyBuffer for property 0 of part 0, which declares 0"},
      {"PropertyOfTheWrongType",
       {collection, part_with_float, property_item(kPart, 0)},
       "PropertyBuffer for property 0 () of part 0 carries the wrong type"},
      {"DanglingPrimitive",
       {collection, part, points_item(kPart, 0, 2), segments_item(kPart, {{0, 2}}),
        footer_item(kPart)},
       "part 0: primitive 0 refers to point 2 of 2"},
      {"PrimitivesOfAPointSet",
       {collection, header_item(kPart, proto::PointSet, kCollection), points_item(kPart, 0, 2),
        segments_item(kPart, {{0, 1}}), footer_item(kPart)},
       "part 0 of type 0 carries primitives"},
      {"EmptyItem", {collection, proto::CreateFeatureStream{}}, "an item without content"},
  };
}

class UploadAssemblerRefuses : public testing::TestWithParam<BrokenStream> {};

TEST_P(UploadAssemblerRefuses, TheFirstMessageThatBreaksTheOrder) {
  UploadAssembler assembler;
  // Stays empty if no item is refused, and an empty optional never equals the expected text, so a
  // stream accepted by mistake fails the test.
  std::optional<std::string> error;
  for (const auto& item : GetParam().items) {
    // Stops at the first refusal, so the comparison sees the earliest error. Which item caused it
    // isn't recorded.
    if (auto accepted = assembler.accept(item); !accepted) {
      error = accepted.error().message;
      break;
    }
  }
  EXPECT_EQ(error, GetParam().error);
  // A refusal must stick. In AnythingAfterTheCollectionFooter the collection was already closed
  // properly before the extra buffer came, yet finish() still may not hand out a feature.
  EXPECT_FALSE(std::move(assembler).finish());
}

// The generator runs the same test once per stream, named after its case, so a new entry in
// broken_streams() needs no further code.
INSTANTIATE_TEST_SUITE_P(Cases, UploadAssemblerRefuses, testing::ValuesIn(broken_streams()),
                         [](const auto& info) { return info.param.name; });

TEST(UploadAssembler, EmptyStreamHasNoFeature) {
  // finish() is called on an rvalue throughout, here a temporary, as it ends the assembler's use.
  const auto feature = UploadAssembler().finish();
  ASSERT_FALSE(feature);
  EXPECT_EQ(feature.error().message, "the upload stream ended before its Header");
}

TEST(UploadAssembler, CollectionWithoutPartsNeedsOnlyItsFooter) {
  UploadAssembler assembler;
  ASSERT_TRUE(assembler.accept(header_item(kCollection, proto::SubdividedGeometry)));
  ASSERT_TRUE(assembler.accept(footer_item(kCollection)));
  const auto feature = std::move(assembler).finish();
  ASSERT_TRUE(feature);
  EXPECT_TRUE(feature->parts.empty());
  // The header and the footer are both kept in the stream record, even though no part exists.
  EXPECT_EQ(feature->stream.size(), 2u);
}

TEST(UploadAssembler, PropertyBatchesAndFlagChunksAreJoinedInArrivalOrder) {
  auto part = header_item(kPart, proto::Voxet, kCollection);
  // Declaration order sets the numbers: the integers are property 0 and the strings property 1.
  part.mutable_header()->add_properties()->set_tpe(proto::Int);
  part.mutable_header()->add_properties()->set_tpe(proto::String);
  proto::CreateFeatureStream flags;
  flags.mutable_flags_buffer()->set_id(kPart);
  flags.mutable_flags_buffer()->set_flag_kind(proto::RegionFlags);
  flags.mutable_flags_buffer()->set_flag_data("ab");

  UploadAssembler assembler;
  // Property batches and flag chunks alternate, so joining must work per property and per flag
  // kind, not just for neighbouring items.
  for (const auto& item :
       {header_item(kCollection, proto::SubdividedGeometry), part, property_item(kPart, 0), flags,
        property_item(kPart, 0), flags, footer_item(kPart), footer_item(kCollection)}) {
    ASSERT_TRUE(assembler.accept(item));
  }
  const auto feature = std::move(assembler).finish();
  ASSERT_TRUE(feature);
  const auto& voxet = feature->parts.at(0);
  ASSERT_EQ(voxet.properties.size(), 2u);
  // Two batches of one value each yield two integers in a single list.
  EXPECT_EQ(voxet.properties[0].batches, 2u);
  EXPECT_EQ(voxet.properties[0].values.ints().ints_size(), 2);
  EXPECT_EQ(voxet.properties[1].value_count, 0u);  // declared, never sent
  // Chunks of the same kind are appended under one key: "ab" followed by "ab" gives "abab", where
  // overwriting would leave "ab".
  EXPECT_EQ(voxet.flags.at(proto::RegionFlags), "abab");
}

}  // namespace
}  // namespace kel_testing
