// Set-up, feature-class description and view update against the Kel test server over TLS.
#include <gtest/gtest.h>

#include <kel_testing/test_server.hpp>

#include "profile_folder.hpp"
#include "quenby/main_view_setup.hpp"
#include "quenby/workflow_commands.hpp"

namespace quenby {
namespace {

using testing::Field;
using testing::Row;

// Loads the scenario from the path in the KQ_DEMO_SCENARIO macro. An ASSERT cannot be used in a
// function that returns a value, so a load error is recorded with EXPECT and an empty scenario is
// handed back.
kel_testing::Scenario demo() {
  auto scenario = kel_testing::load_scenario(KQ_DEMO_SCENARIO);
  EXPECT_TRUE(scenario.has_value()) << scenario.error().message;
  return scenario.value_or(kel_testing::Scenario{});
}

// Runs the view's commands against a real local server. A test adjusts a scenario, passes it to
// start and then calls the commands, which find the login in app_ and leave their results in the
// other states.
class MainViewServer : public ::testing::Test {
 protected:
  // Starts a server and stores a login that fits it, with its host, port and CA file. A second
  // call replaces both, so a test can go through several scenarios. The ASSERT leaves only this
  // function, so a caller that must stop has to check for it.
  void start(const kel_testing::Scenario& scenario) {
    auto started = kel_testing::TestServer::start(scenario);
    ASSERT_TRUE(started.has_value()) << started.error().message;
    server_.emplace(std::move(*started));
    **app_.lock() = Credentials{.host = server_->host(),
                                .port = server_->port(),
                                .user = "demo",
                                .password = "demo",
                                .cert_path = server_->ca_pem_path().string(),
                                .store_password = false};
  }

  // Counts what reached the server, so zero shows that a command stopped before making that call.
  std::size_t calls_of(kel_testing::Method method) const {
    std::size_t count = 0;
    for (const auto& request : server_->recorded_requests()) {
      if (request.method == method) ++count;
    }
    return count;
  }

  // Returns a copy. The stars unwrap the lock result, the handle and the optional in turn, so user
  // data must be stored before this is called.
  UserData stored() { return ***user_data_.lock(); }

  std::optional<kel_testing::TestServer> server_;
  AppState app_;
  UserDataState user_data_;
  FileDataState files_;
  AttributeState attributes_;
};

TEST_F(MainViewServer, SetUpAnswersTheProfileClassesReferenceSystemsAndPirkLines) {
  auto scenario = demo();
  // Top-level links for the listing: rank 2 before rank 5, and a child at depth 2.
  scenario.pirk_links.clear();
  // Parent 0 marks a top-level link. This one has rank 5 and comes after link 11 with rank 2,
  // although it was added first.
  scenario.pirk_links.push_back({.id = 10, .ref_id = 1, .parent_id = 0, .sibling_rank = 5});
  scenario.pirk_links.push_back({.id = 11, .ref_id = 4, .parent_id = 0, .sibling_rank = 2});
  // parent_id names a link, not an element: link 12 hangs below link 10, and link 13 below link
  // 12.
  scenario.pirk_links.push_back({.id = 12, .ref_id = 2, .parent_id = 10});
  scenario.pirk_links.push_back({.id = 13, .ref_id = 3, .parent_id = 12});
  start(scenario);
  **user_data_.lock() = UserData{.selected_class = kel3_api::FeatureClassDetails{}};

  const auto answer = fetch_main_view_data(app_, user_data_);
  ASSERT_TRUE(answer.has_value()) << answer.error().text;
  // The four lists are class names, reference system names, the element tree and, for each class,
  // the position of its reference system in the second list. Here [0,1] gives the first class the
  // ETRS89 system and the second the DHDN one. Each level of the tree is indented by two U+2800
  // characters, so depth 2 has four.
  EXPECT_EQ(*answer,
            R"j([["Geological profiles","Cross sections (archive)"],)j"
            R"j(["ETRS89 / UTM zone 32N","DHDN / 3-degree Gauss-Kruger zone 3","WGS 84"],)j"
            "[\"North German Basin\",\"Projects\",\"\u2800\u2800Upper Rhine Graben\","
            "\"\u2800\u2800\u2800\u2800Profiles\"],"
            "[0,1]]");
  const auto data = user_data_.lock().value();
  ASSERT_TRUE(data->has_value());
  EXPECT_EQ((*data)->feature_classes.size(), 2u);
  EXPECT_EQ((*data)->feature_classes[1].feature_class.id, 11);
  EXPECT_EQ((*data)->srs_list.size(), 3u);
  // Same order as the tree in the answer, so a position in the shown list leads to the link:
  // position 2, "Upper Rhine Graben", is link 12.
  EXPECT_EQ((*data)->pirk_link_ids, (std::vector<std::int64_t>{11, 10, 12, 13}));
  // The class planted before the call is gone, because set-up replaces the user data as a whole.
  EXPECT_FALSE((*data)->selected_class.has_value());
  EXPECT_EQ((*data)->user_id, 1);
}

TEST_F(MainViewServer, SetUpOfAnEmptyServerAnswersFourEmptyLists) {
  auto scenario = demo();
  scenario.reference_systems.clear();
  scenario.feature_classes.clear();
  scenario.pirk_elements.clear();
  scenario.pirk_links.clear();
  start(scenario);
  // Empty listings are no error; the answer keeps its four places.
  EXPECT_EQ(fetch_main_view_data(app_, user_data_).value(), "[[],[],[],[]]");
}

TEST_F(MainViewServer, WithoutStoredLoginNothingIsAsked) {
  // Comes before the login is removed, because start stores one.
  start(demo());
  **app_.lock() = std::nullopt;
  EXPECT_EQ(fetch_main_view_data(app_, user_data_).error().text, "No credentials available");
  EXPECT_EQ(load_fc_description(0, app_, user_data_).error().text, "No credentials available");
  // The missing login is noticed before any call goes out, though a server is ready to answer.
  EXPECT_TRUE(server_->recorded_requests().empty());
  EXPECT_FALSE(user_data_.lock().value()->has_value());
}

TEST_F(MainViewServer, AFailingPirkListingKeepsTheEarlierUserData) {
  auto scenario = demo();
  // Only the link listing fails; the other calls would get their normal answers.
  scenario.faults.push_back({.method = kel_testing::Method::list_all_element_links,
                             .status = kel_testing::StatusFault{14, "links are down"}});
  start(scenario);
  **user_data_.lock() = UserData{.user_id = 77};
  const auto answer = fetch_main_view_data(app_, user_data_);
  ASSERT_FALSE(answer.has_value());
  EXPECT_NE(answer.error().text.find("links are down"), std::string::npos) << answer.error().text;
  EXPECT_EQ(stored().user_id, 77);
  // The user is looked up after the listings, so a failed listing ends the set-up before that
  // call.
  EXPECT_EQ(calls_of(kel_testing::Method::get_user_by_name), 0u);
}

// A server that answers some of the set-up's calls and not another: the answer names the call
// that failed, with the server's status, and nothing is stored.
TEST_F(MainViewServer, AFailedSetUpCallIsNamedInTheAnswer) {
  // The two element listings share one prefix because both are parts of the same tree; the message
  // does not tell which of them failed.
  const std::vector<std::pair<kel_testing::Method, std::string>> cases = {
      {kel_testing::Method::list_srs, "Loading the reference systems failed: "},
      {kel_testing::Method::get_feature_class_descriptions, "Loading the feature classes failed: "},
      {kel_testing::Method::list_all_elements, "Loading the Pirk element tree failed: "},
      {kel_testing::Method::list_all_element_links, "Loading the Pirk element tree failed: "},
      {kel_testing::Method::get_user_by_name, "Loading the user failed: "},
  };
  for (const auto& [method, prefix] : cases) {
    SCOPED_TRACE(prefix);
    auto scenario = demo();
    scenario.faults.push_back(
        {.method = method, .status = kel_testing::StatusFault{4, "no answer in time"}});
    // Each round needs its own server, since the fault is part of the scenario it is started with.
    // If start fails, the wrapper ends the test here.
    ASSERT_NO_FATAL_FAILURE(start(scenario));
    **user_data_.lock() = std::nullopt;
    const auto answer = fetch_main_view_data(app_, user_data_);
    ASSERT_FALSE(answer.has_value());
    // Status 4 of the scenario must appear by name, directly after the prefix for the failed call.
    EXPECT_TRUE(answer.error().text.starts_with(prefix + "status: DeadlineExceeded"))
        << answer.error().text;
    EXPECT_NE(answer.error().text.find("no answer in time"), std::string::npos)
        << answer.error().text;
    // Nothing is stored even when the failing call is the user lookup and all listings had already
    // arrived.
    EXPECT_FALSE(user_data_.lock().value()->has_value());
  }
}

TEST_F(MainViewServer, DescriptionOfTheChosenClassBecomesTheSelectedClass) {
  start(demo());
  // The checks run in order: first whether user data exists, then whether it holds classes. Index
  // 0 is therefore reported as "No fcs available" for an empty list, not as out of range.
  EXPECT_EQ(load_fc_description(0, app_, user_data_).error().text, "No userdata retrieved");
  **user_data_.lock() = UserData{};
  EXPECT_EQ(load_fc_description(0, app_, user_data_).error().text, "No fcs available");

  ASSERT_TRUE(fetch_main_view_data(app_, user_data_).has_value());
  // The argument is a position in the stored class list, not an id: position 1 holds the class
  // with id 11, position 0 the one with id 10.
  ASSERT_TRUE(load_fc_description(1, app_, user_data_).has_value());
  EXPECT_EQ(stored().selected_class->id, 11);
  ASSERT_TRUE(load_fc_description(0, app_, user_data_).has_value());
  EXPECT_EQ(stored().selected_class->id, 10);

  // With two classes the valid positions are 0 and 1, so 2 is the first one refused. The refusal
  // leaves class 10 selected.
  EXPECT_EQ(load_fc_description(2, app_, user_data_).error().text,
            "Feature class 2 does not exist; the list holds 2");
  EXPECT_EQ(stored().selected_class->id, 10);

  // A new set-up drops the selection, so a page loaded anew starts without a chosen class.
  ASSERT_TRUE(fetch_main_view_data(app_, user_data_).has_value());
  EXPECT_FALSE(stored().selected_class.has_value());
}

// The view was loaded anew while the calls waited for the server: the page that asked is gone,
// and what arrives for it would change the class the new page chose.
TEST_F(MainViewServer, SetUpAndDescriptionForAPageThatIsGoneAreNotStored) {
  start(demo());
  // These two calls leave out the page check and are stored; they give the later refusals
  // something to overwrite.
  ASSERT_TRUE(fetch_main_view_data(app_, user_data_).has_value());
  ASSERT_TRUE(load_fc_description(1, app_, user_data_).has_value());
  const PageShown gone = [] { return false; };
  // Generic because the two commands return different answer types. It turns both into text, and a
  // command that wrongly succeeded would show up as "<stored>".
  const auto refusal = [](const auto& answer) {
    return answer ? std::string("<stored>") : answer.error().text;
  };
  EXPECT_EQ(refusal(load_fc_description(0, app_, user_data_, gone)), kPageGoneText);
  EXPECT_EQ(refusal(fetch_main_view_data(app_, user_data_, gone)), kPageGoneText);
  ASSERT_TRUE(stored().selected_class.has_value());
  // Class 0 has id 10, so the 11 still found here shows that the refused description was not
  // stored, and that the refused set-up did not clear the selection.
  EXPECT_EQ(stored().selected_class->id, 11);
}

TEST_F(MainViewServer, AFailingDescriptionCallKeepsTheEarlierOne) {
  auto scenario = demo();
  scenario.faults.push_back({.method = kel_testing::Method::get_feature_class_description,
                             .times = 1,
                             .status = kel_testing::StatusFault{14, "busy"}});
  start(scenario);
  ASSERT_TRUE(fetch_main_view_data(app_, user_data_).has_value());
  (***user_data_.lock()).selected_class = kel3_api::FeatureClassDetails{.id = 99};
  const auto failed = load_fc_description(0, app_, user_data_);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().text.find("busy"), std::string::npos) << failed.error().text;
  // Neither listed class has the id 99, so finding it proves that the planted value was left
  // alone.
  EXPECT_EQ(stored().selected_class->id, 99);
}

TEST_F(MainViewServer, UpdateMatchesFileAttributesToTheSelectedClassByKindNameAndType) {
  start(demo());
  testing::ProfileFolder folder;
  const Field age{"Age", OFTReal};
  // Each of the three files carries the name "a" after its prefix, so the horizon and fault files
  // join the profile of the location file.
  folder.line_file("L_a.shp", {{"Author", OFTString}}, {Row{"Kim"}});
  // Unset, set, unset: counted from the first value on.
  folder.line_file("H_a.shp", {age}, {Row{}, Row{2.5}, Row{}});
  // Same attribute name as in the horizon file but an integer type, to show that a name alone
  // makes no match.
  folder.line_file("F_a.shp", {{"Age", OFTInteger}}, {Row{7}});
  **files_.lock() = FileData{};
  FolderState folder_state;
  UserMaskState mask_state;
  **folder_state.lock() = folder.path();
  // The inner list holds prefix and suffix in pairs for location, horizon, fault and misc. The
  // scan reads the real headers here, and the update below works on what it stored.
  ASSERT_TRUE(
      apply_mask(R"([["L_","","H_","","F_","","",""],null,null])", folder_state, mask_state, files_)
          .has_value());

  const std::string files = R"([["L_a.shp"],["H_a.shp"],["F_a.shp"],[]])";
  // Each attribute is shown as count, matching class attribute and type. Without a selected class
  // the middle value is null. The horizon's Age has three rows, the first unset, so counting
  // starts at the second and gives 2.
  EXPECT_EQ(update_main_view(user_data_, files_, attributes_).value(),
            "[" + files +
                R"(,[{"Author":[1,null,"String"]},{"Age":[2,null,"Float"]},)"
                R"({"Age":[1,null,"Int"]},{}]])");

  // Both calls are needed before the second update: the first brings the class list, the second
  // selects the class whose attributes are compared.
  ASSERT_TRUE(fetch_main_view_data(app_, user_data_).has_value());
  ASSERT_TRUE(load_fc_description(0, app_, user_data_).has_value());
  // "Author" is a class attribute, not one of the position line's; "Age" is a Float of
  // "Horizon", so the fault's integer Age finds no class attribute.
  EXPECT_EQ(update_main_view(user_data_, files_, attributes_).value(),
            "[" + files +
                R"(,[{"Author":[1,null,"String"]},{"Age":[2,[112,"Horizon"],"Float"]},)"
                R"({"Age":[1,null,"Int"]},{}]])");
  const auto shown = attributes_.lock().value();
  // One map for each kind, in the order location, horizon, fault, misc, so index 1 below is the
  // horizon. The misc map is there too, though empty.
  ASSERT_EQ(shown->size(), 4u);
  EXPECT_EQ((*shown)[1].at("Age").class_attribute,
            (std::optional<std::pair<std::int64_t, std::string>>{{112, "Horizon"}}));
}

TEST_F(MainViewServer, UpdateBeforeAnyScan) {
  // Neither a scan nor user data is required; each kind still gets its empty list and empty map.
  EXPECT_EQ(update_main_view(user_data_, files_, attributes_).value(),
            "[[[],[],[],[]],[{},{},{},{}]]");
  EXPECT_EQ(attributes_.lock().value()->size(), 4u);
}

TEST(AssembleMainView, AClassWhoseReferenceSystemIsNotListedIsAServerFault) {
  kel3_api::FeatureClassWithCount profile;
  profile.feature_class.geometry_type = kel3_api::GeometryType::Profile;
  profile.feature_class.srs.id = 5;
  // The class refers to system 5 while the list holds only 4, so there is no position to answer
  // with, and the whole assembly fails instead of leaving the class out.
  const auto assembled = assemble_main_view({{.id = 4}}, {profile}, {}, 1);
  ASSERT_FALSE(assembled.has_value());
  EXPECT_EQ(assembled.error().text, "we have valid srss");
}

TEST(AssembleMainView, TheFirstOfTwoReferenceSystemsWithOneIdWinsAndNamesAreEscaped) {
  kel3_api::FeatureClassWithCount profile, other;
  profile.feature_class = {
      .id = 1, .name = "a\"b\\c\nd", .geometry_type = kel3_api::GeometryType::Profile};
  // Must follow the assignment above, which replaces the whole feature_class and would reset an id
  // set earlier.
  profile.feature_class.srs.id = 7;
  // Not a profile class, so it has to be missing from both the answer and the stored list.
  other.feature_class = {.id = 2, .name = "tin", .geometry_type = kel3_api::GeometryType::Tin};
  // The profile is passed twice on purpose: equal classes are not merged, so two of the three
  // entries remain.
  const auto assembled = assemble_main_view(
      {{.id = 3, .name = "x"}, {.id = 7, .name = "first"}, {.id = 7, .name = "second"}},
      {other, profile, profile}, {{"p", 9}}, 1);
  ASSERT_TRUE(assembled.has_value()) << assembled.error().text;
  // Id 7 stands at positions 1 and 2 of the systems, and both classes get 1, the first. The later
  // duplicate is still listed by name, so positions in the list stay unchanged.
  EXPECT_EQ(assembled->answer,
            R"([["a\"b\\c\nd","a\"b\\c\nd"],["x","first","second"],["p"],[1,1]])");
  EXPECT_EQ(assembled->user_data.feature_classes.size(), 2u);
  // Escapes belong to the JSON answer only; the stored name keeps its raw quote, backslash and
  // line break.
  EXPECT_EQ(assembled->user_data.feature_classes[0].feature_class.name, "a\"b\\c\nd");
  // The pair is split: the name "p" goes into the answer and the link id 9 into the user data.
  EXPECT_EQ(assembled->user_data.pirk_link_ids, std::vector<std::int64_t>{9});
}

}  // namespace
}  // namespace quenby
