// Scenario files: every section reads into the model, names and numbers both work for the wire
// enumerations, and mistakes are reported with their place in the file.
#include "kel_testing/scenario.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kel_testing {
namespace {

using testing::HasSubstr;

// Feeds JSON text to parse_scenario and checks the model it builds or the message it returns. One
// large scenario touches every section and mixes enumeration names with plain numbers, so a single
// parse covers both spellings. The first test reads that result by position, which ties its
// expectations to the order of the entries here. The empty object covers the defaults, and a
// parameterized suite covers the mistakes, each case pairing a broken input with a part of the
// expected message.
constexpr std::string_view kFullScenario = R"({
  "version": "3.11.9",
  "users": [{"id": 1, "name": "ada", "password": "pw", "right": "Admin"},
            {"id": 2, "name": "bob", "right": 3}],
  "reference_systems": [{"id": 7, "name": "UTM 32N", "proj4": "+proj=utm", "code_type": "EPSG",
                         "code_name": "25832"}],
  "feature_classes": [{
    "id": 10, "name": "Profiles", "type": "Profile", "owner_id": 1, "srs_id": 7,
    "tags": ["ShpCollection", 9], "is_protected": true,
    "attributes": [{"id": 100, "name": "Author", "type": "Text"},
                   {"id": 101, "name": "Unit", "type": "Constrained", "constrained_data": {
                      "table": {"table_name": "units", "key_column_name": "id",
                                "key_datatype": "Integer"},
                      "fields": [{"id": 5, "column_name": "hex", "datatype": "Text",
                                  "info": "ColorHex"}]}}],
    "properties": [{"id": 200, "name": "depth", "type": "Float64", "kind": "Vertex"}],
    "sub_features": [{"name": "Horizon", "feature_type": "MultiLine", "is_required": true}],
    "sub_feature_attributes": [{"sub_feature_kind": "Horizon",
                                "attributes": [{"id": 300, "name": "Age", "type": "Double"}]}]
  }],
  "features": [{"id": 5000, "name": "old", "feature_class_id": 10}],
  "pirk_elements": [{"id": 1, "label": "Root", "owner_id": 1}],
  "pirk_links": [{"id": 3, "ref_id": 1, "target_type": "Element", "parent_id": 0}],
  "faults": [
    {"method": "list_srs", "times": 1, "status": {"code": "UNAVAILABLE", "message": "down"}},
    {"method": "/KelCommits/CreateCommit", "error": {"kind": "GeometryVersionNotFound",
                                                     "message": "gone",
                                                     "detail": {"version_id": 17}}},
    {"method": "create_feature2", "end_stream_after": 3, "delay_ms": 250},
    {"method": "get_version", "invalid_session": true, "times": 1, "headers_first": true},
    {"method": "create_feature2", "reply_hex": "0a050A031201ff"},
    {"method": "list_srs", "no_reply_message": true},
    {"method": "create_feature2", "read_interval_ms": 40, "extra_reply_messages": 2,
     "reply_size": 1048576, "compress_reply": true, "hold_until_answered": "get_version"}
  ]
})";

// Sizes are asserted before elements are indexed with [], since a short list would otherwise be
// read out of bounds; elsewhere at() throws and fails the test.
TEST(ScenarioParsing, ReadsEverySection) {
  const auto scenario = parse_scenario(kFullScenario);
  ASSERT_TRUE(scenario) << scenario.error().message;
  EXPECT_EQ(scenario->version, "3.11.9");
  ASSERT_EQ(scenario->users.size(), 2u);
  // "Admin" is looked up among the rights and becomes 4, the number that goes on the wire.
  EXPECT_EQ(scenario->users[0].right, 4);
  EXPECT_EQ(scenario->users[1].right, 3);  // a number that names no right stays as it is
  // The second user has no password key, which reads as an empty password and not as a mistake.
  EXPECT_EQ(scenario->users[1].password, "");
  ASSERT_EQ(scenario->feature_classes.size(), 1u);
  const auto& feature_class = scenario->feature_classes[0];
  EXPECT_EQ(feature_class.type, 7);
  // Names and numbers may share one list: "ShpCollection" becomes 5, and 9 is kept although no tag
  // has that number.
  EXPECT_EQ(feature_class.tags, (std::vector<std::int32_t>{5, 9}));
  ASSERT_EQ(feature_class.attributes.size(), 2u);
  ASSERT_TRUE(feature_class.attributes[1].constrained_data);
  // "ColorHex" resolves in the constrained info table, not among the attribute types, where 5 is
  // "Constrained".
  EXPECT_EQ(feature_class.attributes[1].constrained_data->fields.at(0).info, 5);
  EXPECT_EQ(feature_class.sub_feature_attributes.at(0).attributes.at(0).type, 1);
  EXPECT_EQ(feature_class.sub_features.at(0).feature_type, 2);
  EXPECT_EQ(scenario->features.at(0).feature_class_id, 10);
  EXPECT_EQ(scenario->pirk_elements.at(0).label, "Root");

  // The indexes below follow the order of the faults in kFullScenario, so insert a new fault at
  // the end or renumber the checks.
  ASSERT_EQ(scenario->faults.size(), 7u);
  EXPECT_EQ(scenario->faults[0].method, Method::list_srs);
  EXPECT_EQ(scenario->faults[0].times, 1);
  // UNAVAILABLE is gRPC status code 14; a status may be written by name or by number.
  EXPECT_EQ(scenario->faults[0].status->code, 14);
  // A method can be given by its full gRPC path as well as by its short name, as list_srs is
  // above.
  EXPECT_EQ(scenario->faults[1].method, Method::create_commit);
  // Without a "times" key the optional stays empty, which keeps "no count given" apart from any
  // number.
  EXPECT_FALSE(scenario->faults[1].times);
  EXPECT_EQ(scenario->faults[1].error->kind, "GeometryVersionNotFound");
  // The detail object is kept as compact JSON text: the space after the colon in the input is
  // gone.
  EXPECT_EQ(scenario->faults[1].error->detail_json, R"({"version_id":17})");
  EXPECT_EQ(scenario->faults[2].end_stream_after, 3u);
  EXPECT_EQ(scenario->faults[2].delay, std::chrono::milliseconds(250));
  EXPECT_TRUE(scenario->faults[3].invalid_session);
  EXPECT_TRUE(scenario->faults[3].headers_first);
  EXPECT_FALSE(scenario->faults[2].headers_first);
  // Fourteen hexadecimal digits in pairs give seven bytes, and both cases are accepted: "0a" and
  // "0A" each become \x0a.
  EXPECT_EQ(scenario->faults[4].reply_bytes, std::string("\x0a\x05\x0a\x03\x12\x01\xff", 7));
  // Given bytes and the absence of a message are separate settings. Faults 4 and 5 each use one of
  // them and check that the other stays unset; using both in one fault is a mistake, covered by
  // the last broken scenario.
  EXPECT_FALSE(scenario->faults[4].no_reply_message);
  EXPECT_TRUE(scenario->faults[5].no_reply_message);
  EXPECT_FALSE(scenario->faults[5].reply_bytes);
  // Fault 5 leaves out these keys, so this pins their defaults: a count of zero, no size, and no
  // compression. Fault 6 sets all three.
  EXPECT_EQ(scenario->faults[5].extra_reply_messages, 0u);
  EXPECT_FALSE(scenario->faults[5].reply_size);
  EXPECT_FALSE(scenario->faults[5].compress_reply);
  EXPECT_EQ(scenario->faults[6].read_interval, std::chrono::milliseconds(40));
  EXPECT_EQ(scenario->faults[6].extra_reply_messages, 2u);
  EXPECT_EQ(scenario->faults[6].reply_size, 1048576u);
  EXPECT_TRUE(scenario->faults[6].compress_reply);
  // The value is a method name too and goes through the same kind of lookup, so a misspelt one is
  // reported as an unknown method.
  EXPECT_EQ(scenario->faults[6].hold_until_answered, Method::get_version);
  EXPECT_FALSE(scenario->faults[5].hold_until_answered);
}

// Every section is optional, so an empty object is a valid scenario and not an error.
TEST(ScenarioParsing, EmptyObjectGivesAnEmptyServerWithTheDefaultVersion) {
  const auto scenario = parse_scenario("{}");
  ASSERT_TRUE(scenario) << scenario.error().message;
  EXPECT_EQ(scenario->version, kDefaultServerVersion);
  EXPECT_TRUE(scenario->users.empty());
}

// Both members are views, which is enough because the cases below are built from string literals
// that last for the whole program.
struct BrokenScenario {
  std::string_view json;
  std::string_view message;
};

class ScenarioMistakes : public testing::TestWithParam<BrokenScenario> {};

TEST_P(ScenarioMistakes, AreReportedWithTheirPlace) {
  const auto scenario = parse_scenario(GetParam().json);
  ASSERT_FALSE(scenario);
  // Only a substring is compared, so the wording around it may change. Where a case includes a
  // place such as users[0].id, that place is part of what must be kept.
  EXPECT_THAT(scenario.error().message, HasSubstr(GetParam().message));
}

// Several cases sit just past a limit: 4294967296 is 2^32, one more than 32 bits can hold, and
// status code 17 is one above the highest allowed. "OK" is a known code but is refused as a fault.
// For reply_hex, "0a0" has an odd number of digits, while "0x12" has an even length but contains a
// character that is no digit. The upload-stream cases put keys meant for create_feature2 on
// list_srs.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioMistakes,
    testing::Values(
        BrokenScenario{"{", "not valid JSON"},
        BrokenScenario{R"({"userz": []})", R"(unknown key "userz")"},
        BrokenScenario{R"({"users": [{"id": 1, "name": "a", "right": "Root"}]})",
                       R"(users[0].right: "Root" is no right)"},
        BrokenScenario{R"({"users": [{"id": "1", "name": "a"}]})",
                       "users[0].id: expected an integer"},
        BrokenScenario{R"({"users": [{"id": 4294967296, "name": "a"}]})", "users[0].id: too large"},
        BrokenScenario{R"({"users": [{"id": 1, "name": "a"}, {"id": 1, "name": "b"}]})",
                       "users: the id 1 occurs twice"},
        BrokenScenario{R"({"faults": [{"method": "delete_everything"}]})",
                       R"(faults[0].method: unknown method "delete_everything")"},
        BrokenScenario{R"({"faults": [{"method": "list_srs", "end_stream_after": 1}]})",
                       "only the upload stream"},
        BrokenScenario{R"({"faults": [{"method": "list_srs", "read_interval_ms": 10}]})",
                       "only the upload stream"},
        BrokenScenario{
            R"({"faults": [{"method": "list_srs", "hold_until_answered": "get_version"}]})",
            "only the upload stream"},
        BrokenScenario{R"({"faults": [{"method": "create_feature2",
                                       "hold_until_answered": "get_versions"}]})",
                       R"(faults[0].hold_until_answered: unknown method "get_versions")"},
        BrokenScenario{R"({"faults": [{"method": "list_srs", "status": {"code": 17}}]})",
                       "from 0 to 16"},
        BrokenScenario{R"({"faults": [{"method": "list_srs", "status": {"code": "OK"}}]})",
                       "must not be OK"},
        BrokenScenario{R"({"feature_classes": [{"id": 1, "name": "x", "tags": "Segy2D"}]})",
                       "feature_classes[0].tags: expected a list"},
        BrokenScenario{R"({"faults": [{"method": "list_srs", "reply_hex": "0a0"}]})",
                       "faults[0].reply_hex: expected hexadecimal digits in pairs"},
        BrokenScenario{R"({"faults": [{"method": "list_srs", "reply_hex": "0x12"}]})",
                       "faults[0].reply_hex: expected hexadecimal digits in pairs"},
        BrokenScenario{
            R"({"faults": [{"method": "list_srs", "reply_hex": "", "no_reply_message": true}]})",
            "faults[0]: a reply cannot have bytes and no message at once"}));

}  // namespace
}  // namespace kel_testing
