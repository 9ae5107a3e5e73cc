// The upload collection's stream, drained from its channel: the collection's header first, each
// part's header at its create, the parts' remainders and footers in creation order at finish,
// the collection's footer last.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <kel_helper/tracing.hpp>

#include "kel_network/sending_geometry/collection.hpp"
#include "sequence_support.hpp"

namespace kel_network::sending_geometry {
namespace {

using namespace test_support;
using kel_geometry::AttributeKey;
using kel_geometry::AttributeNotSet;
using testing::ElementsAreArray;

// The name differs from the one in the options, so a test can tell which of the two a header
// carries. Author and oname are there for parts to inherit, to override or to ask for with a
// NotSet.
GeometryMetadata collection_metadata() {
  return GeometryMetadata{"Profile 7",
                          {10, 20, 0},
                          {{AttributeKey::custom("Author"), std::string("Ada")},
                           {AttributeKey::oname(), std::string("P7")}},
                          false};
}

// The id 200 matters: a header declares a property only when it has an id, and the tests expect
// one declared property in the collection's header and in the parts' headers.
std::vector<UploadProperty> collection_properties() {
  return {{kel_geometry::new_geometry_property("depth", kel_geometry::PropertyType::Float64), 200}};
}

UploadCollection open_on(DrainedChannel& drained) {
  auto collection = UploadCollection::new_with_existing_sink(test_options(), drained.channel.sink,
                                                             collection_properties(),
                                                             collection_metadata(), std::nullopt);
  // This is an EXPECT because gtest's ASSERT macros return without a value and so cannot be used
  // in a function that returns one.
  EXPECT_TRUE(collection);
  return std::move(*collection);
}

TEST(UploadCollection, WithoutPartsSendsItsHeaderAndItsFooter) {
  DrainedChannel drained;
  auto collection = open_on(drained);
  // The id is read now because finishing takes the collection by move.
  const PartId id = collection.id();
  ASSERT_TRUE(finish_collection(std::move(collection)));
  const auto sent = drained.take();
  // The second number of an entry is its item count, which is 0 for headers and footers. Opening
  // gives the first message and finishing the second, with nothing between them when there is no
  // part.
  ASSERT_EQ(entries(sent), (std::vector<Entry>{{kHeader, 0}, {kFooter, 0}}));
  const auto& header = sent[0].header();
  EXPECT_EQ(header.feature_type(), proto::SubdividedGeometry);
  EXPECT_FALSE(header.has_belongs_to_collection());
  EXPECT_EQ(header.name(), "Upload test");  // the options' name, not the metadata's
  EXPECT_EQ(header.properties_size(), 1);
  EXPECT_EQ(sent[1].footer().id(), uuid_bytes(id));
}

TEST(UploadCollection, StreamsPartsInCreationOrderWithTheirMergedAttributes) {
  DrainedChannel drained;
  auto collection = open_on(drained);
  // The NotSet under Author does not blank the attribute. It holds a place in the part's own
  // order, which the merge fills with the collection's "Ada".
  ASSERT_TRUE(
      collection.create_multi_line({{AttributeKey::subfeature_kind(), std::string("Horizon")},
                                    {AttributeKey::custom("Author"), AttributeNotSet{}}}));
  // Pushes name no part. They go to the one created last, so these two points, the segment and the
  // value belong to the multi line until the point set is created.
  ASSERT_EQ(collection.push_point({0, 0, 0}), 0u);
  ASSERT_EQ(collection.push_point({1, 0, 0}), 1u);
  ASSERT_EQ(collection.push_segment(kel_geometry::new_segment(0, 1)), 0u);
  ASSERT_EQ(collection.add_property_value(0, kel_geometry::property_value_float64(3.0)), 0u);
  ASSERT_TRUE(collection.create_pointset({{AttributeKey::oname(), std::string("cloud")}}));
  ASSERT_EQ(collection.push_point({5, 5, 5}), 0u);  // ids start again for every part
  ASSERT_TRUE(collection.create_multi_line({}));
  EXPECT_EQ(collection.part_count(), 3u);
  // Read before the move below, to compare with the owner in the part headers and with the last
  // footer.
  const std::string collection_id = uuid_bytes(collection.id());
  ASSERT_TRUE(finish_collection(std::move(collection)));

  const auto sent = drained.take();
  // Four headers leave while the parts are created: the collection's, then one for each of the
  // three parts. No part fills a batch, so its data waits for the finish: 2 points, 1 segment, 1
  // value and a footer for the line, 1 point and a footer for the cloud, a bare footer for the
  // empty third part, then the collection's footer.
  EXPECT_THAT(entries(sent), ElementsAreArray(std::vector<Entry>{{kHeader, 0},
                                                                 {kHeader, 0},
                                                                 {kHeader, 0},
                                                                 {kHeader, 0},
                                                                 {kPoints, 2},
                                                                 {kPrimitives, 1},
                                                                 {kProperty, 1},
                                                                 {kFooter, 0},
                                                                 {kPoints, 1},
                                                                 {kFooter, 0},
                                                                 {kFooter, 0},
                                                                 {kFooter, 0}}))
      << describe(entries(sent));
  const auto& line = sent[1].header();
  const auto& cloud = sent[2].header();
  EXPECT_EQ(line.feature_type(), proto::MultiLine);
  EXPECT_EQ(cloud.feature_type(), proto::PointSet);
  // Index 0 holds the collection's header, so the parts sit at 1 to 3 in creation order.
  for (const auto* part : {&line, &cloud, &sent[3].header()}) {
    EXPECT_EQ(part->belongs_to_collection(), collection_id);
    EXPECT_NE(part->id(), collection_id);
    EXPECT_EQ(part->properties_size(), 1);  // every part declares the collection's properties
  }
  EXPECT_NE(line.id(), cloud.id());
  // The part's own pairs first, a NotSet filled from the collection, then the collection's rest.
  ASSERT_EQ(line.feature_attribute_values_size(), 3);
  // The kind was the part's first pair and stays first. Author follows at index 1 because the part
  // listed it second, and oname comes last because only the collection has it.
  EXPECT_EQ(line.feature_attribute_values(0).name(), "m_subfeature_kind");
  EXPECT_EQ(line.feature_attribute_values(1).string_value(), "Ada");
  EXPECT_EQ(line.feature_attribute_values(2).string_value(), "P7");
  // The part's "cloud" wins over the collection's "P7". The size of 2 shows that the collection
  // then adds Author alone and does not repeat oname.
  EXPECT_EQ(cloud.feature_attribute_values(0).string_value(), "cloud");
  EXPECT_EQ(cloud.feature_attribute_values_size(), 2);
  // Footers 7, 9 and 11 close the line, the cloud and the collection. The one at 10 belongs to the
  // empty third part.
  EXPECT_EQ(sent[7].footer().id(), line.id());
  EXPECT_EQ(sent[9].footer().id(), cloud.id());
  EXPECT_EQ(sent[11].footer().id(), collection_id);
}

TEST(UploadCollection, ATraceRecorderSeesTheAttributesAndTheMetadataOfAMultiLinePart) {
  DrainedChannel drained;
  auto collection = open_on(drained);
  // The capture starts after the collection is opened, so messages[0] below comes from creating
  // the part and not from opening.
  kel_helper::tracing::ScopedCapture capture;
  ASSERT_TRUE(
      collection.create_multi_line({{AttributeKey::subfeature_kind(), std::string("Horizon")}}));
  std::vector<std::string> messages;
  for (const auto& event : capture.events()) {
    if (event.level == kel_helper::tracing::Level::debug) messages.push_back(event.message);
  }
  // The merged list has the order of the header's attributes: the part's own pair, then Author and
  // oname from the collection. Two of the messages below must print it alike.
  const std::string merged =
      R"([(SubfeatureKind, String("Horizon")), (Custom("Author"), String("Ada")), )"
      R"((Oname, String("P7"))])";
  // An ASSERT, since the next checks index up to 2. Further debug messages after these three are
  // allowed.
  ASSERT_GE(messages.size(), 3u);
  // This one is logged with the attributes as the caller gave them, before the merge.
  EXPECT_EQ(messages[0], R"(Sending attributes: attrs: [(SubfeatureKind, String("Horizon"))])");
  // Name, origin and z axis are the collection's, as the part supplies attributes only.
  EXPECT_EQ(messages[1],
            R"(Metadata: metadata: GeometryMetadata { name: "Profile 7", origin: Point { x: 10.0, )"
            R"(y: 20.0, z: 0.0 }, attributes: )" +
                merged + ", temporal_z_axis: false }");
  EXPECT_EQ(messages[2], "Metadata mapping: mapping: None, metadata: Some(" + merged + ")");
  for (const auto& event : capture.events()) {
    // The targets are part of what a recorder can filter on, so they are pinned too. Events with
    // other texts pass unchecked.
    if (event.message.starts_with("Metadata mapping")) {
      EXPECT_EQ(event.target, "kel_network::sending_geometry::impl_sender::upload::create");
    } else if (event.message.starts_with("Sending attributes") ||
               event.message.starts_with("Metadata:")) {
      EXPECT_EQ(event.target, "kel_network::sending_geometry::collection");
    }
  }
}

TEST(UploadCollection, TheHeaderTraceNamesTheMappingOfTheUpload) {
  DrainedChannel drained;
  auto options = test_options();
  // A mapping key is an attribute together with a sub-feature kind, here Age for "Horizon", and
  // leads to the id 112. The expected text prints the pair in that order.
  options.mapping = AttributeMapping{{{AttributeKey::custom("Age"), "Horizon"}, 112}};
  kel_helper::tracing::ScopedCapture capture;
  const auto header =
      make_header(options, std::nullopt, proto::PointSet, {}, std::nullopt, new_part_id(), {});
  // Calling front() on an empty list would be undefined, so the test stops here if nothing was
  // captured.
  ASSERT_FALSE(capture.events().empty());
  EXPECT_EQ(capture.events().front().message,
            R"(Metadata mapping: mapping: Some({(Custom("Age"), Some("Horizon")): 112}), )"
            "metadata: None");
}

TEST(UploadCollection, ARefusedSGridAddsNoPartAndSendsNothing) {
  DrainedChannel drained;
  auto collection = open_on(drained);
  // A part must exist first, so that the end of the test can show it is still the one that
  // receives pushes.
  ASSERT_TRUE(collection.create_pointset({}));
  // Taking empties the channel. These are the two headers of the collection and the point set, and
  // whatever the refused call sent would show up alone in the next take.
  const auto before = drained.take().size();
  // The collection's property was made without naming an alignment, which counts as point aligned,
  // so asking for a cell aligned grid conflicts with it.
  auto refused =
      collection.create_sgrid(kel_geometry::new_grid_bound({0, 0, 0}, {2, 2, 2}), std::nullopt,
                              false, {}, kel_geometry::PropertyAlignment::CellAligned, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "Expected SGrid property alignment does not match property alignments.");
  EXPECT_EQ(collection.part_count(), 1u);
  EXPECT_EQ(drained.take().size(), 0u);
  EXPECT_EQ(before, 2u);
  // The point set is still the last part.
  EXPECT_EQ(collection.push_point({}), 0u);
}

TEST(UploadCollection, OperationsThatDoNotFitTheLastPartAreErrors) {
  DrainedChannel drained;
  auto collection = open_on(drained);
  // No part has been created, so there is nothing to push into. The result is an error value and
  // not a crash.
  auto empty = collection.push_point({});
  ASSERT_FALSE(empty);
  ASSERT_NE(empty.error().error_as<kel_geometry::GeometryError>(), nullptr);
  EXPECT_EQ(empty.error().error_as<kel_geometry::GeometryError>()->case_number(),
            7u);  // EmptyCollection
  ASSERT_TRUE(collection.create_tin({}));
  auto segment = collection.push_segment(kel_geometry::new_segment(0, 1));
  ASSERT_FALSE(segment);
  // The text names both the refused item and the kind of the last part, so the wording changes
  // with either.
  EXPECT_EQ(segment.error().text(), "Cannot push a segment into the last part, which is a Tin");
  // Heights and node flags belong to grid parts, so a Tin refuses them as well.
  EXPECT_FALSE(collection.push_elevation(1.0));
  EXPECT_FALSE(collection.add_sgrid_node_flags(std::vector<std::uint8_t>{1, 2, 3, 4}));
  // The collection has one property, so 0 is the last valid index and 1 is the first one that
  // fails.
  auto property = collection.add_property_value(1, kel_geometry::property_value_float64(1.0));
  ASSERT_FALSE(property);
  EXPECT_EQ(property.error().error_as<kel_geometry::GeometryError>()->case_number(),
            3u);  // PropertyNotFound
}

TEST(UploadCollection, AnEndedCallStopsTheFinishWithTheCallsReasonAndNoFooter) {
  DrainedChannel drained;
  auto collection = open_on(drained);
  ASSERT_TRUE(collection.create_multi_line({}));
  // This point stays in the part's buffer, so the finish has something to send before it can reach
  // a footer.
  ASSERT_TRUE(collection.push_point({}));
  ASSERT_TRUE(collection.create_pointset({}));
  // The reason is set before the receiver closes, so a send that fails on the closed channel
  // already finds it.
  drained.channel.end_reason->set(
      "status: Aborted, message: \"The server ended the upload early\"");
  drained.channel.receiver.close();
  // The finish reports the reason stored above word for word, in place of a general message about
  // a closed channel.
  auto finished = finish_collection(std::move(collection));
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error().text(),
            "status: Aborted, message: \"The server ended the upload early\"");
}

}  // namespace
}  // namespace kel_network::sending_geometry
