// Properties on the wire: numbering by feature property id, batches of 4096 values, missing
// values as the type's zero with flag 1, one buffer case per value type.
#include "kel_network/sending_geometry/property.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <span>
#include <string>
#include <vector>

#include "sequence_support.hpp"

namespace kel_network::sending_geometry {
namespace {

using namespace test_support;
using kel_geometry::PropertyType;
using kel_geometry::PropertyValue;

constexpr PartId kPropertyId = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 1};

// The alignment is left at its default, as numbering and sending here depend on the id alone.
UploadProperty declared(std::string name, PropertyType type, std::optional<std::int64_t> id) {
  return UploadProperty{kel_geometry::new_geometry_property(std::move(name), type), id};
}

TEST(Property, OnlyPropertiesWithAFeaturePropertyIdAreNumberedAndSent) {
  DrainedChannel drained;
  const std::vector<UploadProperty> declarations{declared("a", PropertyType::Int, std::nullopt),
                                                 declared("b", PropertyType::Int, 200),
                                                 declared("c", PropertyType::Int, 201)};
  // Numbers run over the properties that have an id, not over positions in the list: "a" gets
  // none, "b" gets 0 and "c" gets 1, although they stand at 0, 1 and 2.
  auto properties = init_property_buffers(declarations, drained.channel.sink, kPropertyId);
  ASSERT_EQ(properties.size(), 3u);
  EXPECT_EQ(properties[0].number(), std::nullopt);
  EXPECT_EQ(properties[1].number(), 0u);
  EXPECT_EQ(properties[2].number(), 1u);
  // 5000 values would fill a batch of 4096 if this property were sent. Without a buffer the add
  // succeeds but counts nothing, so it returns 0 each time.
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(properties[0].add(kel_geometry::property_value_int(i)), 0u);
  }
  ASSERT_TRUE(properties[2].add(kel_geometry::property_value_int(7)));
  // Flushing takes the properties by move. "a" has no buffer and "b" no values, so neither sends a
  // message.
  ASSERT_TRUE(flush_all(std::move(properties)));
  const auto sent = drained.take();
  ASSERT_EQ(sent.size(), 1u);
  // The batch carries the number 1, not the feature property id 201. The header's list of declared
  // properties ties the two together.
  EXPECT_EQ(sent[0].property_buffer().property_number(), 1u);
  EXPECT_EQ(sent[0].property_buffer().id(), uuid_bytes(kPropertyId));
}

TEST(Property, SendsEvery4096ValuesAndTheRestAtFlush) {
  // The two lists separate what leaves during the adds from what the flush sends, since the sum
  // alone would not show when a batch goes out.
  struct Case {
    int values;
    std::vector<Entry> while_adding;
    std::vector<Entry> at_flush;
  };
  // The edges of one batch: 4095 waits for the flush, 4096 goes out with the last add and leaves
  // the flush nothing, and 4097 leaves one value over. With no values there is no message, not an
  // empty one.
  const Case cases[] = {
      {0, {}, {}},
      {4095, {}, {{kProperty, 4095}}},
      {4096, {{kProperty, 4096}}, {}},
      {4097, {{kProperty, 4096}}, {{kProperty, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    DrainedChannel drained;
    Property property("depth", PropertyType::Float64,
                      kel_geometry::PropertyAlignment::PointAligned);
    property.initialize_buffer(drained.channel.sink, 0, kPropertyId);
    for (int i = 0; i < c.values; ++i) {
      // The returned index counts over the whole property and does not restart with a batch, so
      // the 4097th value returns 4096.
      ASSERT_EQ(property.add(kel_geometry::property_value_float64(i * 0.5)), std::uint64_t(i));
    }
    EXPECT_EQ(entries(drained.take()), c.while_adding);
    // The flush is called on an rvalue, so the property is used up and takes no more values.
    ASSERT_TRUE(std::move(property).flush());
    EXPECT_EQ(entries(drained.take()), c.at_flush);
  }
}

// Values added one at a time, then runs of the given lengths, continuing the same values.
struct Float32Additions {
  // These are added singly in both modes, so that the first run can start inside a partly filled
  // batch.
  std::size_t one_by_one;
  std::vector<std::size_t> runs;
};

// Gives the serialized messages in order, with a marker after each run. Calling it with as_runs
// true and false must give equal lists, which makes adding single values the reference for adding
// runs.
std::vector<std::string> float32_messages(const Float32Additions& additions,
                                          std::span<const float> values, bool as_runs) {
  DrainedChannel drained;
  Property property("amplitude", PropertyType::Float32,
                    kel_geometry::PropertyAlignment::PointAligned);
  property.initialize_buffer(drained.channel.sink, 2, kPropertyId);
  std::size_t next = 0;
  // Both branches move next forward by count, so the following run goes on where this one ended
  // whichever way it was added.
  const auto add = [&](std::size_t count) {
    if (as_runs) {
      EXPECT_TRUE(property.add_float32s(values.subspan(next, count)));
      next += count;
      return;
    }
    for (const std::size_t end = next + count; next < end; ++next) {
      EXPECT_EQ(property.add(kel_geometry::property_value_float32(values[next])), next);
    }
  };
  for (std::size_t i = 0; i < additions.one_by_one; ++i) {
    EXPECT_EQ(property.add(kel_geometry::property_value_float32(values[next])), next);
    ++next;
  }
  std::vector<std::string> messages;
  for (const std::size_t run : additions.runs) {
    add(run);
    // What a run sent before it returned, and nothing more.
    for (const auto& message : drained.take()) messages.push_back(message.SerializeAsString());
    // The marker records when a message left. Without it, a batch sent one run too late would give
    // the same list.
    messages.emplace_back("returned");
  }
  // A missing value after the runs checks two things: its index must equal next, so the runs were
  // counted in full, and its flag must land on the right place behind theirs.
  EXPECT_EQ(property.add(kel_geometry::property_value_float32(std::nullopt)), next);
  EXPECT_TRUE(std::move(property).flush());
  for (const auto& message : drained.take()) messages.push_back(message.SerializeAsString());
  return messages;
}

TEST(Property, RunsOfFloat32ValuesSendWhatAddingThemOneByOneSends) {
  std::vector<float> values(9000);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.25f - 7;
  // Negative zero equals zero and NaN differs from itself under ==, so the comparison is made on
  // serialized bytes, where both must be carried over exactly.
  values[3] = -0.0f;
  values[4096] = std::numeric_limits<float>::quiet_NaN();
  // 9000 values make two full batches and 808 over. After 100 single values, a run of 8900 first
  // fills up the open batch with 3996. The split 0, 3995, 1, 4904 has an empty run, stops one
  // short of the batch, then completes it. With 4095 before it, a run of 1 sends the batch and the
  // next run opens a new one.
  const Float32Additions cases[] = {
      {0, {9000}},    {0, {4096, 4096}}, {100, {8900}}, {100, {0, 3995, 1, 4904}},
      {4095, {1, 1}}, {4096, {4904}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.runs));
    EXPECT_EQ(float32_messages(c, values, true), float32_messages(c, values, false));
  }
}

TEST(Property, ARunOfFloat32ValuesIntoAnotherTypeIsRefusedAndHoldsNothing) {
  DrainedChannel drained;
  Property property("depth", PropertyType::Float64, kel_geometry::PropertyAlignment::PointAligned);
  property.initialize_buffer(drained.channel.sink, 0, kPropertyId);
  const std::vector<float> run{1.0f, 2.0f};
  // Float32 values are not widened to Float64. The type must match exactly, as it must for a
  // single value.
  auto refused = property.add_float32s(run);
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().error_as<kel_geometry::GeometryError>(), nullptr);
  EXPECT_EQ(refused.error().error_as<kel_geometry::GeometryError>()->case_number(),
            0u);  // PropertyTypeMissmatch
  // Index 0 shows that the refused run of two left no values behind. Otherwise this would be 2.
  ASSERT_EQ(property.add(kel_geometry::property_value_float64(1.0)), 0u);

  // This property never gets a buffer, as happens to one without an id. A run of its own type is
  // then accepted and dropped, not refused.
  Property not_uploaded("gain", PropertyType::Float32,
                        kel_geometry::PropertyAlignment::PointAligned);
  EXPECT_TRUE(not_uploaded.add_float32s(run));
}

TEST(Property, AMissingValueIsTheTypesZeroWithItsFlagSet) {
  struct Case {
    PropertyType type;
    PropertyValue missing;
    PropertyValue present;
    proto::PropertyBuffer::BufferCase buffer;
  };
  // Int uses 0 as its present value on purpose: it equals the zero written for a missing one, so
  // the flag alone tells them apart.
  const Case cases[] = {
      {PropertyType::Int, std::optional<std::int64_t>(), std::optional<std::int64_t>(0),
       proto::PropertyBuffer::kInts},
      {PropertyType::Float64, std::optional<double>(), std::optional<double>(2.5),
       proto::PropertyBuffer::kFloats},
      {PropertyType::Float32, std::optional<float>(), std::optional<float>(1.5f),
       proto::PropertyBuffer::kFloats32},
      {PropertyType::Bool, std::optional<bool>(), std::optional<bool>(true),
       proto::PropertyBuffer::kBools},
      {PropertyType::String, std::optional<std::string>(), std::optional<std::string>("sand"),
       proto::PropertyBuffer::kStrings},
      {PropertyType::VecInt, std::optional<std::vector<std::int64_t>>(),
       std::optional(std::vector<std::int64_t>{1, 2}), proto::PropertyBuffer::kVecInts},
      {PropertyType::VecFloat64, std::optional<std::vector<double>>(),
       std::optional(std::vector<double>{0.5}), proto::PropertyBuffer::kVecFloats},
      {PropertyType::VecFloat32, std::optional<std::vector<float>>(),
       std::optional(std::vector<float>{0.25f, 4.0f}), proto::PropertyBuffer::kVecFloats32},
      {PropertyType::VecBool, std::optional<std::vector<bool>>(),
       std::optional(std::vector<bool>{true, false}), proto::PropertyBuffer::kVecBools},
  };
  for (const auto& c : cases) {
    // The type's number marks a failure, as the cases share the property name "p".
    SCOPED_TRACE(static_cast<int>(c.type));
    DrainedChannel drained;
    Property property("p", c.type, kel_geometry::PropertyAlignment::PointAligned);
    property.initialize_buffer(drained.channel.sink, 3, kPropertyId);
    // A missing value takes up an index like any other, so the present one after it gets 1.
    ASSERT_EQ(property.add(c.missing), 0u);
    ASSERT_EQ(property.add(c.present), 1u);
    ASSERT_TRUE(std::move(property).flush());
    const auto sent = drained.take();
    ASSERT_EQ(sent.size(), 1u);
    const auto& buffer = sent[0].property_buffer();
    EXPECT_EQ(buffer.buffer_case(), c.buffer);
    EXPECT_EQ(buffer.property_number(), 3u);
    // Every case message has `missing` as field 1: read it through reflection.
    const auto* reflection = buffer.GetReflection();
    // Protobuf gives a oneof's case the number of the field that is set, so the case serves
    // directly to look up the field.
    const auto* field = buffer.GetDescriptor()->FindFieldByNumber(static_cast<int>(c.buffer));
    const auto& values = reflection->GetMessage(buffer, field);
    const auto* missing = values.GetDescriptor()->FindFieldByName("missing");
    // There must be one flag for each value, present or not. The check stops the test before the
    // flags are read by index.
    ASSERT_EQ(values.GetReflection()->FieldSize(values, missing), 2);
    EXPECT_TRUE(values.GetReflection()->GetRepeatedBool(values, missing, 0));
    EXPECT_FALSE(values.GetReflection()->GetRepeatedBool(values, missing, 1));
  }
}

TEST(Property, MissingValuesHoldZeroEmptyOrFalse) {
  DrainedChannel drained;
  Property text("name", PropertyType::String, kel_geometry::PropertyAlignment::PointAligned);
  text.initialize_buffer(drained.channel.sink, 0, kPropertyId);
  ASSERT_TRUE(text.add(kel_geometry::property_value_string(std::nullopt)));
  // The text property is flushed before the number property adds its value, so their messages
  // arrive in that order, as sent[0] and sent[1].
  ASSERT_TRUE(std::move(text).flush());
  Property number("n", PropertyType::Int, kel_geometry::PropertyAlignment::PointAligned);
  number.initialize_buffer(drained.channel.sink, 1, kPropertyId);
  ASSERT_TRUE(number.add(kel_geometry::property_value_int(std::nullopt)));
  ASSERT_TRUE(std::move(number).flush());
  const auto sent = drained.take();
  ASSERT_EQ(sent.size(), 2u);
  // The empty string is really in the list. Leaving it out would shift the values against their
  // flags.
  EXPECT_EQ(sent[0].property_buffer().strings().strings(0), "");
  EXPECT_EQ(sent[1].property_buffer().ints().ints(0), 0);
}

TEST(Property, AValueOfAnotherTypeIsRefusedAndHoldsNothing) {
  DrainedChannel drained;
  Property property("depth", PropertyType::Float64, kel_geometry::PropertyAlignment::PointAligned);
  property.initialize_buffer(drained.channel.sink, 0, kPropertyId);
  // An integer is not converted for a Float64 property.
  auto refused = property.add(kel_geometry::property_value_int(3));
  ASSERT_FALSE(refused);
  ASSERT_NE(refused.error().error_as<kel_geometry::GeometryError>(), nullptr);
  EXPECT_EQ(refused.error().error_as<kel_geometry::GeometryError>()->case_number(),
            0u);  // PropertyTypeMissmatch
  // The refused value took no index, so the first accepted one is 0.
  ASSERT_EQ(property.add(kel_geometry::property_value_float64(1.0)), 0u);
}

}  // namespace
}  // namespace kel_network::sending_geometry
