// Request messages encode with the server's field numbers.
#include "kel_network/requests.hpp"

#include <gtest/gtest.h>

#include "kel_user.pb.h"
#include "wire_bytes.hpp"

namespace kel_network {
namespace {

using testing::to_hex;

TEST(Requests, ExamplesEncodeToTheirBytes) {
  proto::CreateCommitRequest commit;
  commit.set_commit_message("abc");
  EXPECT_EQ(to_hex(commit.SerializeAsString()), "12 03 61 62 63");

  proto::GetFeatureClassDescriptionRequest description;
  // 300 is 2 * 128 + 44. The low seven bits come first with the continuation bit set, 44 + 128 =
  // 0xAC, followed by 02. The key 10 is field 2 as a varint.
  description.set_feature_class_id(300);
  EXPECT_EQ(to_hex(description.SerializeAsString()), "10 AC 02");

  proto::GetFcDescriptionOfFeatureRequest of_feature;
  of_feature.set_feature_id(5);
  EXPECT_EQ(to_hex(of_feature.SerializeAsString()), "08 05");

  proto::CreateLinkAdjacencyRequest link;
  clear_link_request(link);
  link.set_parent_id(5);
  link.set_ref_id(7);
  set_link_target_type(link, proto::Geometry);
  link.set_owner_id(2);
  // Four pairs of key and value: parent at field 2, reference at field 3, target type at field 4,
  // where Geometry is 1, and owner at field 5.
  EXPECT_EQ(to_hex(link.SerializeAsString()), "10 05 18 07 20 01 28 02");

  proto::AddFeatureAttributeRequest attribute;
  clear_add_attribute_request(attribute);
  attribute.set_feature_class_id(4);
  proto::NewFeatureAttribute added = attribute_request_default();
  added.set_name("ab");
  set_attribute_request_type(added, proto::Double);
  *attribute.mutable_attribute() = added;
  // 10 04 is the class id at field 2. 1A 06 starts the attribute at field 3 with six bytes: the
  // name "ab" as 0A 02 61 62 and the type Double as 10 01.
  EXPECT_EQ(to_hex(attribute.SerializeAsString()), "10 04 1A 06 0A 02 61 62 10 01");

  schema::GetUserByNameRequest user;
  user.set_name("x");
  EXPECT_EQ(to_hex(user.SerializeAsString()), "12 01 78");
}

TEST(Requests, DefaultsEncodeToNothing) {
  proto::CreateLinkAdjacencyRequest link;
  // Gives the clearing call something to undo; without it the empty result would prove nothing
  // about clear_link_request.
  link.set_parent_id(9);
  clear_link_request(link);
  EXPECT_EQ(link.SerializeAsString(), "");
  EXPECT_EQ(proto::CreateCommitRequest{}.SerializeAsString(), "");
  EXPECT_EQ(proto::ListSrsRequest{}.SerializeAsString(), "");

  proto::AddFeatureAttributeRequest attribute;
  // A nested message is written once it has been touched, even when empty, as 1A 00. Clearing must
  // remove the message itself and not just reset its fields.
  attribute.mutable_attribute();
  EXPECT_EQ(to_hex(attribute.SerializeAsString()), "1A 00");
  clear_add_attribute_request(attribute);
  EXPECT_EQ(attribute.SerializeAsString(), "");
}

TEST(Requests, ConstrainedDataAndNegativeOwner) {
  proto::NewConstrainedData with_table;
  with_table.mutable_table();
  EXPECT_EQ(to_hex(with_table.SerializeAsString()), "0A 00");
  proto::NewConstrainedData with_columns;
  // The first entry stays empty on purpose: a repeated element is always written, so it appears as
  // 1A 00 and the entry for "c" keeps its place as the second.
  with_columns.add_fields();
  with_columns.add_fields()->set_column_name("c");
  EXPECT_EQ(to_hex(with_columns.SerializeAsString()), "1A 00 1A 03 0A 01 63");

  proto::CreateLinkAdjacencyRequest link;
  // A negative number is extended to 64 bits before it is encoded as a varint, so -1 takes ten
  // bytes: nine FF and a final 01.
  link.set_owner_id(-1);
  EXPECT_EQ(to_hex(link.SerializeAsString()), "28 FF FF FF FF FF FF FF FF FF 01");
  // The target type can also be given as a plain number, which is stored as passed.
  set_link_target_type(link, 7);
  EXPECT_EQ(link.target_type(), 7);
}

}  // namespace
}  // namespace kel_network
