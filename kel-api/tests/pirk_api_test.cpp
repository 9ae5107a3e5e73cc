// The Pirk calls against the Kel test server.
#include "kel_api/pirk_api.hpp"

#include <gtest/gtest.h>

#include "kel_requests.pb.h"
#include "server_fixture.hpp"

namespace kel3_api::pirk_api {
namespace {

using kel_testing::Method;

// Each test picks its scenario before a server exists, so server_ is an optional that start fills.
// Members are destroyed in reverse order, so client_ goes away before the server it talks to.
class PirkApi : public ::testing::Test {
 protected:
  void start(const kel_testing::Scenario& scenario) {
    server_.emplace(testing::start_server(scenario));
    auto client = testing::connect_demo(*server_);
    ASSERT_TRUE(client) << client.error().text();
    client_ = std::move(*client);
  }
  std::string last_create_request() const {
    const auto requests = server_->recorded_requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
      if (it->method == Method::create_link_adjacency) return it->message;
    }
    return "<none>";
  }

  std::optional<kel_testing::TestServer> server_;
  ApiClient client_;
};

TEST_F(PirkApi, ListsElementsAndLinksInTheServersOrder) {
  auto scenario = testing::demo_scenario();
  scenario.pirk_elements.push_back({5, "Profile \xE2\x80\x94 \xC3\xA4", -3});
  start(scenario);
  const auto elements = kelr_list_all_elements(client_);
  ASSERT_TRUE(elements) << elements.error().text();
  ASSERT_EQ(elements->size(), 5u);
  EXPECT_EQ(elements->at(1), (PirkElement{2, "Upper Rhine Graben", 1}));
  EXPECT_EQ(elements->at(4), (PirkElement{5, "Profile \xE2\x80\x94 \xC3\xA4", -3}));

  const auto links = kelr_list_all_element_links(client_);
  ASSERT_TRUE(links) << links.error().text();
  ASSERT_EQ(links->size(), 3u);
  EXPECT_EQ(links->at(2), (NodeLink{3, 4, TargetType::Element, 0, 1, 1}));
}

TEST_F(PirkApi, EmptyListsAreEmpty) {
  auto scenario = testing::demo_scenario();
  scenario.pirk_elements.clear();
  scenario.pirk_links.clear();
  start(scenario);
  EXPECT_TRUE(kelr_list_all_elements(client_)->empty());
  EXPECT_TRUE(kelr_list_all_element_links(client_)->empty());
}

TEST_F(PirkApi, ALinkWithAnUndefinedTargetTypeFailsTheWholeList) {
  auto scenario = testing::demo_scenario();
  // Spoils the middle one of three links. The good links around it are not returned either: the
  // call gives an error, not a shorter list.
  scenario.pirk_links[1].target_type = 2;
  start(scenario);
  const auto links = kelr_list_all_element_links(client_);
  ASSERT_FALSE(links);
  EXPECT_EQ(links.error().text(), "Bad value.");
}

TEST_F(PirkApi, CreatesALinkAsTheProfileUploadDoes) {
  auto scenario = testing::demo_scenario();
  scenario.features.push_back({812, "Profile A", 10});
  start(scenario);
  // In the bytes expected below, 0x10, 0x18, 0x20 and 0x28 are the tags of fields 2 to 5. 812 is 6
  // * 128 + 44, so it is sent as 0xac (44 with the continuation bit) and then 0x06. The last
  // argument is 0 and leaves no field 6.
  const auto link = kelr_create_link_adjacency(client_, 3, 812, TargetType::Geometry, 1, 0);
  ASSERT_TRUE(link) << link.error().text();
  EXPECT_EQ(link->parent_id, 3);
  EXPECT_EQ(link->ref_id, 812);
  EXPECT_EQ(link->target_type, TargetType::Geometry);
  EXPECT_NE(link->id, 0);
  // Fields 2, 3, 4 and 5 as varints, no field 6.
  EXPECT_EQ(last_create_request(), std::string("\x10\x03\x18\xac\x06\x20\x01\x28\x01"));
  // The three links of the demo scenario and the new one.
  ASSERT_EQ(server_->pirk_links().size(), 4u);
}

TEST_F(PirkApi, ZeroFieldsAreLeftOutAndNegativeOwnersTakeTenBytes) {
  start(testing::demo_scenario());
  // The server refuses both links (element 0 does not exist); what counts is what was sent.
  (void)kelr_create_link_adjacency(client_, 0, 0, TargetType::Element, 0, 0);
  // All the values are zero, so the encoded message has no bytes.
  EXPECT_EQ(last_create_request(), "");
  (void)kelr_create_link_adjacency(client_, 0, 0, TargetType::Element, -1, 0);
  // As a varint, -1 is widened to 64 bits: nine bytes of 0xff and a final 0x01. With the tag 0x28
  // that makes 11 bytes.
  EXPECT_EQ(last_create_request(), std::string("\x28\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11));
}

TEST(PirkTypes, RecordsTheClientCannotHoldAreRefusedWithTheirTexts) {
  proto::PirkElement element;
  element.set_id(4);
  // The body was never set. The text names the condition that did not hold.
  EXPECT_EQ(types::pirk_element_from_proto(element).error().text(), "Field `body` is Some.");
  proto::NodeLink link;
  link.set_target_type(proto::Geometry);
  EXPECT_EQ(types::node_link_from_proto(link)->target_type, TargetType::Geometry);
  link.set_target_type(static_cast<proto::LinkTargetType>(-1));
  EXPECT_EQ(types::node_link_from_proto(link).error().text(), "Bad value.");
}

}  // namespace
}  // namespace kel3_api::pirk_api
