// Geometry headers: which attributes reach the server under which id, and which properties the
// header declares.
#include "kel_network/sending_geometry/header.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sequence_support.hpp"

namespace kel_network::sending_geometry {
namespace {

using kel_geometry::AttributeKey;
using kel_geometry::AttributeNotSet;
using kel_geometry::PropertyType;

// The header's id and the owner's differ in their bytes, so a test fails if the two fields are
// swapped.
constexpr PartId kHeaderId = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4};
constexpr PartId kOwner = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};

// The kind "Horizon" is what a mapping is matched against, and oname is NotSet to show what
// happens to an attribute without a value. The name must not appear in a header, which takes the
// options' name.
GeometryMetadata horizon_metadata() {
  return GeometryMetadata{"ignored",
                          {1, 2, 3},
                          {{AttributeKey::custom("Author"), std::string("Ada")},
                           {AttributeKey::subfeature_kind(), std::string("Horizon")},
                           {AttributeKey::oname(), AttributeNotSet{}}},
                          true};
}

// Pairs keep the header's order, so the tests compare order, names and ids in one step.
std::vector<std::pair<std::string, std::int64_t>> sent_attributes(const UploadMessage& message) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& attribute : message.header().feature_attribute_values()) {
    out.emplace_back(attribute.name(), attribute.id());
  }
  return out;
}

TEST(Header, WithoutAMappingEveryAttributeIsSentWithIdMinusOne) {
  // The 42 passed here comes back as the header's commit id.
  auto options = test_support::test_options(42);
  const auto message = make_header(options, horizon_metadata(), proto::MultiLine, {}, std::nullopt,
                                   kHeaderId, kOwner);
  const auto& header = message.header();
  // A custom key is sent under its own text and the sub-feature kind as "m_subfeature_kind".
  // Without a mapping there is no id to look up, and -1 stands in that place.
  EXPECT_THAT(sent_attributes(message),
              testing::ElementsAre(std::pair<std::string, std::int64_t>{"Author", -1},
                                   std::pair<std::string, std::int64_t>{"m_subfeature_kind", -1},
                                   std::pair<std::string, std::int64_t>{"oname", -1}));
  // A NotSet attribute is still listed, with an explicit not-set value, so its name reaches the
  // server.
  EXPECT_EQ(header.feature_attribute_values(2).value_case(), proto::FeatureAttribute::kNotSet);
  EXPECT_EQ(header.name(), "Upload test");
  EXPECT_EQ(header.origin().z(), 3.0);
  EXPECT_TRUE(header.temporal_z_axis());
  EXPECT_EQ(header.feature_type(), proto::MultiLine);
  EXPECT_EQ(header.commit_id(), 42);
  EXPECT_EQ(header.srs().srs_id(), 7);
  EXPECT_EQ(header.coordinatesystem(), 3);
  EXPECT_EQ(header.id(), uuid_bytes(kHeaderId));
  EXPECT_EQ(header.belongs_to_collection(), uuid_bytes(kOwner));
  // The grid argument was nullopt, and the field is then left unset instead of being sent empty.
  EXPECT_FALSE(header.has_grid_extras());
}

TEST(Header, AMappingSendsOnlyTheAttributesItKnowsForTheGeometrysSubfeatureKind) {
  auto options = test_support::test_options();
  // The kind half of the key must equal the geometry's own kind, which is "Horizon" here. Author
  // matches and gets 100, the kind attribute itself gets 102, and the oname entry with no kind
  // does not match, so 101 is never sent.
  options.mapping = AttributeMapping{
      {MappingKey{AttributeKey::custom("Author"), std::string("Horizon")}, 100},
      {MappingKey{AttributeKey::oname(), std::nullopt}, 101},
      {MappingKey{AttributeKey::subfeature_kind(), std::string("Horizon")}, 102},
  };
  const auto message = make_header(options, horizon_metadata(), proto::MultiLine, {}, std::nullopt,
                                   kHeaderId, std::nullopt);
  // "oname" is mapped only for geometries without a sub-feature kind.
  EXPECT_THAT(sent_attributes(message),
              testing::ElementsAre(std::pair<std::string, std::int64_t>{"Author", 100},
                                   std::pair<std::string, std::int64_t>{"m_subfeature_kind", 102}));
  // No owner was passed, so the field is absent, which differs from an empty id.
  EXPECT_FALSE(message.header().has_belongs_to_collection());
}

TEST(Header, ExtraTextHeadersMatchByTheirNumber) {
  // Number 4 is mapped and number 3 is not. Both keys are extra text headers, so the lookup has to
  // compare the number as well as the attribute's sort.
  AttributeMapping mapping{
      {MappingKey{AttributeKey::segy(kel_geometry::SegyAttribute::extra_text_header(4)),
                  std::nullopt},
       9}};
  const kel_geometry::Attribute third{
      AttributeKey::segy(kel_geometry::SegyAttribute::extra_text_header(3)), std::string("x")};
  const kel_geometry::Attribute fourth{
      AttributeKey::segy(kel_geometry::SegyAttribute::extra_text_header(4)), std::string("y")};
  // With a mapping present, an attribute it lacks gives no result at all. The id -1 is for uploads
  // without a mapping.
  EXPECT_EQ(map_attribute(mapping, third, std::nullopt), std::nullopt);
  const auto mapped = map_attribute(mapping, fourth, std::nullopt);
  // Stops the test before the empty optional would be dereferenced.
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->id(), 9);
  // The number is part of the name sent, so 4 gives a name ending in 4.
  EXPECT_EQ(mapped->name(), "m_extended_header_4");
}

TEST(Header, DeclaresOnlyPropertiesWithAnIdWithTheirServerTypeAndKind) {
  // The first has no id and must vanish from the header. The second names its alignment, and the
  // third leaves it out to show the default.
  const std::vector<UploadProperty> properties{
      {kel_geometry::new_geometry_property("skipped", PropertyType::Int), std::nullopt},
      {kel_geometry::new_geometry_property("flags", PropertyType::VecBool,
                                           kel_geometry::PropertyAlignment::CellAligned),
       300},
      {kel_geometry::new_geometry_property("amplitude", PropertyType::Float32), 301},
  };
  const auto message = make_header(test_support::test_options(), std::nullopt, proto::PointSet,
                                   properties, std::nullopt, kHeaderId, std::nullopt);
  const auto& declared = message.header().properties();
  // An ASSERT, because the checks below index both entries.
  ASSERT_EQ(declared.size(), 2);
  EXPECT_EQ(declared[0].name(), "flags");
  EXPECT_EQ(declared[0].tpe(), proto::VecBool);
  // Cell aligned values belong to primitives on the wire, and point aligned ones to vertices.
  EXPECT_EQ(declared[0].kind(), proto::PropertyLocationPrimitive);
  EXPECT_EQ(declared[0].feature_property_id(), 300);
  EXPECT_EQ(declared[1].tpe(), proto::Float32);
  // No alignment was given for amplitude, so this pins that the default is the vertex.
  EXPECT_EQ(declared[1].kind(), proto::PropertyLocationVertex);
  // Without metadata: no origin, no attributes, spatial z axis.
  EXPECT_FALSE(message.header().has_origin());
  EXPECT_FALSE(message.header().temporal_z_axis());
}

}  // namespace
}  // namespace kel_network::sending_geometry
