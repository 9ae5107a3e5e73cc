// A whole profile upload as a new user makes it, in the real window against the Kel test
// server over TLS: log in, choose a folder of profile shapefiles, apply the masks, choose the
// class, reference system, attributes, line checking and a Pirk element, upload; then read
// what the server holds and what the page shows. The server refuses one profile's upload.
// Needs a display (the test run provides a virtual one).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "kel_helper/tracing.hpp"
#include "kel_requests.pb.h"
#include "kel_testing/scenario.hpp"
#include "kel_testing/test_server.hpp"
#include "quenby/states.hpp"
#include "sample_profiles/sample_profiles.hpp"
#include "support/held_uploads.hpp"
#include "support/main_view_window.hpp"
#include "support/native_dialogs.hpp"
#include "support/private_keyring.hpp"
#include "support/web_processes.hpp"

namespace quenby {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::js_string;

constexpr std::int64_t kProfileClass = 10;  // "Geological profiles", in ETRS89 / UTM zone 32N
constexpr std::int64_t kProfilesLink = 2;   // "Profiles" under "Upper Rhine Graben"
constexpr const char* kRefusal = "Some(AccessDenied(AccessDenied)): Profile rejected";

class ProfileUploadWindow : public testing::OwnServerWindowTest {
 protected:
  void SetUp() override {
    if (double_click_ms_) {
      GtkSettings* settings = gtk_settings_get_default();
      g_object_get(settings, "gtk-double-click-time", &desktop_double_click_ms_, nullptr);
      g_object_set(settings, "gtk-double-click-time", *double_click_ms_, nullptr);
    }
    ASSERT_NO_FATAL_FAILURE(make_work_folder("quenby-profile-upload-window-"));
    auto written = samples::write_sample_profiles(work_->path() / "profiles");
    ASSERT_TRUE(written) << written.error();
    samples_ = std::move(*written);

    auto scenario = kel_testing::load_scenario(QUENBY_DEMO_SCENARIO);
    ASSERT_TRUE(scenario) << scenario.error().message;
    if (hold_uploads_) testing::hold_uploads_after_the_first(*scenario);
    if (refuse_first_upload_) {
      // The server refuses the first profile's upload, once.
      kel_testing::Fault refusal;
      refusal.method = kel_testing::Method::create_feature2;
      refusal.times = 1;
      refusal.error = kel_testing::ErrorEnvelope{"AccessDenied", "Profile rejected", ""};
      scenario->faults.push_back(refusal);
    }
    auto server = kel_testing::TestServer::start(*scenario);
    ASSERT_TRUE(server) << server.error().message;
    server_.emplace(std::move(*server));

    ASSERT_NO_FATAL_FAILURE(open_and_log_in(
        config_folder(), {.port = server_->port(), .ca_pem = server_->ca_pem_path()}));
  }

  void TearDown() override {
    // First, so that an upload the server holds ends before the shell waits for its commands.
    if (server_) server_->stop();
    page_.reset();
    shell_.reset();
    server_.reset();
    if (double_click_ms_) {
      g_object_set(gtk_settings_get_default(), "gtk-double-click-time", desktop_double_click_ms_,
                   nullptr);
    }
  }

  // The folder's profiles found with the masks of every kind, ready to upload.
  void apply_masks_of_every_kind() {
    MainViewWindowTest::apply_masks_of_every_kind(work_->path() / "profiles", samples_.size());
  }

  // Clicks the upload button as a user does and tells what the click left: whether the button
  // is disabled and what the status line reads, right after the click's own handling.
  nlohmann::json click_upload() {
    return value(std::string("(() => { const b = ") + upload_button +
                 "; b.click(); return [b.disabled,"
                 " document.querySelector('div.error > div').textContent]; })()");
  }

  // Chooses one of a radio group's buttons by its element id.
  void choose_radio(const std::string& id) {
    page_->evaluate("(() => { document.getElementById(" + js_string(id) +
                    ").click(); return true; })()");
  }

  // Chooses `text` in the select that stands in the row of the element `id`.
  void choose_in_row_of(const std::string& id, const std::string& text) {
    page_->evaluate("(() => { const s = document.getElementById(" + js_string(id) +
                    ").closest('tr').querySelector('select');"
                    " s.selectedIndex = [...s.options].findIndex((o) => o.textContent === " +
                    js_string(text) + "); s.dispatchEvent(new Event('input')); return true; })()");
  }

  // What the location kind's attribute list shows: its attribute names, those drawn as excluded,
  // the selected one and the button's label.
  struct AttributeListShown {
    std::vector<std::string> names;
    std::set<std::string> excluded;
    std::string selected;
    std::string button;
  };
  AttributeListShown location_attribute_list() {
    const json shown = value(
        "(() => { const s = document.querySelector('select.multi_select');"
        " const name = (o) => o.textContent.replace(/^\\*/, '').replace(/:.*$/, '');"
        " return [[...s.options].map(name),"
        " [...s.options].filter((o) => o.className === 'option_gray').map(name),"
        " [...s.options].filter((o) => o.selected).map(name).join(','),"
        " s.parentNode.querySelector('button').textContent]; })()");
    return {shown.at(0).get<std::vector<std::string>>(), shown.at(1).get<std::set<std::string>>(),
            shown.at(2).get<std::string>(), shown.at(3).get<std::string>()};
  }

  // Selects one attribute of the location list as the user's click does.
  void select_location_attribute(const std::string& name) {
    page_->evaluate(
        "(() => { const s = document.querySelector('select.multi_select');"
        " s.selectedIndex = [...s.options].findIndex((o) => o.textContent.replace(/^\\*/, '')"
        ".startsWith(" +
        js_string(name + ":") + ")); s.dispatchEvent(new Event('input')); return true; })()");
  }

  void click(const std::string& label) { ASSERT_TRUE(page_->click_button(label)) << label; }

  // The status line of a page loaded anew after an upload of every sample profile ended whole.
  std::string restarted_after_whole_upload() const {
    const std::string total = std::to_string(samples_.size());
    return "Status: The view stopped unexpectedly and was restarted. " + total + "/" + total +
           " Profiles successfully uploaded.";
  }

  // Waits until the page loaded anew after the view's process ended shows the main view and has
  // every answer it asked for. A page marked by `mark_page` is not the one loaded anew.
  void wait_for_restarted_main_view() {
    ASSERT_TRUE(
        page_->wait_for("document.documentElement.dataset.viewRestarted === 'true' &&"
                        " document.documentElement.dataset.marked === undefined && " +
                        std::string(upload_button) + " !== undefined"))
        << page_->status();
    ASSERT_TRUE(page_->wait_until_idle());
  }
  void mark_page() { page_->evaluate("document.documentElement.dataset.marked = 'yes'; true"); }

  struct AttributeStep {
    std::string label;
    std::function<void()> act;
    std::set<std::string> excluded;
    std::string selected;
    std::string button;
  };

  const samples::SampleProfile& sample(std::string_view name) const {
    const auto found = std::ranges::find(samples_, name, &samples::SampleProfile::name);
    if (found == samples_.end()) throw std::logic_error("no such sample: " + std::string(name));
    return *found;
  }

  std::optional<kel_testing::TestServer> server_;
  std::vector<samples::SampleProfile> samples_;
  bool refuse_first_upload_ = true;
  bool hold_uploads_ = false;
  // The desktop's double-click time for the test, and the one it replaced.
  std::optional<gint> double_click_ms_;
  gint desktop_double_click_ms_ = 400;
};

// Uploads that the server takes whole, on a desktop whose double-click time is `Ms`.
template <gint Ms>
class ProfileUploadClicks : public ProfileUploadWindow {
 protected:
  ProfileUploadClicks() {
    refuse_first_upload_ = false;
    double_click_ms_ = Ms;
  }
};

// The server stores the first profile and holds the upload of the second.
class ProfileUploadHeld : public ProfileUploadWindow {
 protected:
  ProfileUploadHeld() {
    refuse_first_upload_ = false;
    hold_uploads_ = true;
  }
};

// Longer than any upload of the test takes, so that the second click still falls into it.
using ProfileUploadDoubleClick = ProfileUploadClicks<600000>;
using ProfileUploadTwoClicks = ProfileUploadClicks<0>;

std::map<std::string, const proto::FeatureAttribute*> attributes_of(const proto::Header& header) {
  std::map<std::string, const proto::FeatureAttribute*> by_name;
  for (const auto& entry : header.feature_attribute_values()) by_name[entry.name()] = &entry;
  return by_name;
}

TEST_F(ProfileUploadWindow, UploadsTheChosenProfilesUnderOneCommitAndLinksThemInPirk) {
  const std::size_t total = samples_.size();
  ASSERT_GE(total, 3u);

  // The folder, the masks per kind, the profile names and exaggerations from attributes.
  set_mask(0, "L_");
  ASSERT_NO_FATAL_FAILURE(choose_folder(work_->path() / "profiles", total));
  ASSERT_TRUE(
      page_->wait_for("document.querySelectorAll(\"input[spellcheck='false']\").length === 8"));
  set_mask(2, "H_");
  set_mask(4, "F_");
  set_mask(6, "M_");
  choose_radio("attribute");
  choose_in_row_of("attribute", "NAME");
  choose_radio("exaggeration_attribute");
  choose_in_row_of("exaggeration_attribute", "VEX");
  ASSERT_TRUE(page_->click_button("Apply mask"));
  ASSERT_TRUE(page_->wait_until_idle());
  ASSERT_TRUE(page_->wait_for("document.querySelectorAll('select.multi_select').length === 4"))
      << page_->status();
  EXPECT_EQ(page_->status(), "Status: Mask applied");

  // The class, its reference system, the location attributes without YEAR, new attributes
  // created on the class, a 10 % margin, the commit message and the Pirk element.
  choose("div.section > select", 0);
  ASSERT_TRUE(page_->wait_until_idle());
  ASSERT_TRUE(page_->click_button("Apply Class SRS"));
  // Each click acts on the attribute the user selected, and the list shows what it did: YEAR
  // out, in again and out again; AUTHOR out and in again.
  const std::vector<AttributeStep> steps = {
      {"select YEAR", [&] { select_location_attribute("YEAR"); }, {}, "YEAR", "Remove Attribute"},
      {"remove YEAR", [&] { click("Remove Attribute"); }, {"YEAR"}, "YEAR", "Add Attribute"},
      {"press again", [&] { click("Add Attribute"); }, {}, "YEAR", "Remove Attribute"},
      {"remove YEAR again", [&] { click("Remove Attribute"); }, {"YEAR"}, "YEAR", "Add Attribute"},
      {"select AUTHOR",
       [&] { select_location_attribute("AUTHOR"); },
       {"YEAR"},
       "AUTHOR",
       "Remove Attribute"},
      {"remove AUTHOR",
       [&] { click("Remove Attribute"); },
       {"AUTHOR", "YEAR"},
       "AUTHOR",
       "Add Attribute"},
      {"add AUTHOR", [&] { click("Add Attribute"); }, {"YEAR"}, "AUTHOR", "Remove Attribute"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    step.act();
    const auto shown = location_attribute_list();
    EXPECT_EQ(shown.excluded, step.excluded);
    EXPECT_EQ(shown.selected, step.selected);
    EXPECT_EQ(shown.button, step.button);
  }
  const auto shown_before_upload = location_attribute_list();
  choose_radio("gatekind_cutoff");
  page_->evaluate(
      "(() => { const i = document.getElementById('gatekind_cutoff').closest('tr')"
      ".querySelector('input[type=number]'); i.value = '0.1';"
      " i.dispatchEvent(new Event('input')); return true; })()");
  page_->evaluate(
      "(() => { const i = [...document.querySelectorAll('div.section > div')]"
      ".find((d) => d.textContent.startsWith('Commit Message')).querySelector('input');"
      " i.value = 'Upper Rhine Graben profiles'; i.dispatchEvent(new Event('input'));"
      " return true; })()");
  tick(0);  // "Auto create missing attributes"
  tick(1);  // "Add to Pirk tree"
  const std::string pirk_select =
      "[...document.querySelectorAll('tr')].find((r) => r.textContent.startsWith('Add to Pirk"
      " tree')).querySelector('select')";
  page_->evaluate("(() => { const s = " + pirk_select +
                  "; s.selectedIndex = 1; s.dispatchEvent(new Event('input')); return true; })()");
  ASSERT_EQ(value(pirk_select + ".options[1].textContent"), json("\u2800\u2800Profiles"));

  page_->record_status_texts();
  ASSERT_TRUE(page_->click_button("Upload " + std::to_string(total) + " Profiles"));
  const std::string summary = "Status: " + std::to_string(total - 1) + "/" + std::to_string(total) +
                              " Profiles successfully uploaded.Show errors";
  ASSERT_TRUE(page_->wait_for("document.querySelector('div.error > div').textContent === " +
                              js_string(summary)))
      << page_->status();
  EXPECT_EQ(page_->recorded_status_texts().at(1), "Status: Uploading profiles ...");
  // The lists now show the class as the upload left it: the location attributes it created lose
  // their "to be created" mark; YEAR, left out, keeps it.
  ASSERT_TRUE(page_->wait_until_idle());
  EXPECT_TRUE(page_->wait_for(
      "[...document.querySelector('select.multi_select').options].map((o) => o.textContent)"
      ".join('|') === 'AUTHOR: String (" +
      std::to_string(total) + ")|NAME: String (" + std::to_string(total) + ")|VEX: Float (" +
      std::to_string(total) + ")|*YEAR: Int (" + std::to_string(total) + ")'"))
      << option_texts("select.multi_select").dump();
  EXPECT_TRUE(page_->save_screenshot("test-artifacts/profile_upload.png"));

  // "Show errors" lists the refused profile.
  ASSERT_TRUE(page_->click_button("Show errors"));
  ASSERT_TRUE(testing::pump_until([&] { return !dialogs_.messages_shown().empty(); }));
  const auto shown = dialogs_.messages_shown().at(0);
  EXPECT_EQ(shown.first, "Errors");
  const auto colon = shown.second.find(": ");
  ASSERT_NE(colon, std::string::npos) << shown.second;
  const std::string refused = shown.second.substr(0, colon);
  EXPECT_EQ(shown.second, refused + ": " + kRefusal + "\n");

  // One commit; every other profile stored once, in its class and commit.
  const auto commits = server_->commits();
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].commit_message, "Upper Rhine Graben profiles");
  const auto uploads = server_->uploads();
  ASSERT_EQ(uploads.size(), total - 1);
  std::set<std::string> stored;
  for (const auto& feature : uploads) stored.insert(feature.collection.header.name());
  std::set<std::string> expected;
  for (const auto& profile : samples_) {
    if (profile.name != refused) expected.insert(profile.name);
  }
  EXPECT_EQ(stored, expected) << "refused: " << refused;

  // The missing location attributes were created on the class; YEAR was left out.
  std::set<std::string> class_attributes;
  const auto profile_class = server_->feature_classes().at(0);
  for (const auto& entry : profile_class.attributes) class_attributes.insert(entry.name);
  for (const auto& group : profile_class.sub_feature_attributes) {
    for (const auto& entry : group.attributes) class_attributes.insert(entry.name);
  }
  EXPECT_TRUE(class_attributes.contains("AUTHOR"));
  EXPECT_FALSE(class_attributes.contains("YEAR"));
  // The upload created, for the position lines, exactly the attributes the list showed included
  // among those the class lacked (all of the location files' attributes).
  std::set<std::string> created;
  for (const auto& request : server_->recorded_requests()) {
    if (request.method != kel_testing::Method::add_feature_attribute) continue;
    const auto attribute = request.request<proto::AddFeatureAttributeRequest>().attribute();
    if (attribute.sub_feature_kind() == "Position Line") created.insert(attribute.name());
  }
  std::set<std::string> shown_included;
  for (const auto& name : shown_before_upload.names) {
    if (!shown_before_upload.excluded.contains(name)) shown_included.insert(name);
  }
  EXPECT_EQ(created, shown_included);
  EXPECT_EQ(created, (std::set<std::string>{"AUTHOR", "NAME", "VEX"}));

  std::vector<std::int64_t> feature_ids;
  for (const auto& feature : uploads) {
    const auto& header = feature.collection.header;
    SCOPED_TRACE(header.name());
    feature_ids.push_back(feature.id);
    EXPECT_EQ(header.commit_id(), commits[0].id);
    EXPECT_EQ(header.feature_class_id(), kProfileClass);
    const auto& profile = sample(header.name());
    // Horizons, faults, misc lines, then the position line.
    ASSERT_EQ(feature.parts.size(),
              profile.horizon_lines + profile.fault_lines + profile.misc_lines + 1);
    const auto& position = feature.parts.back();
    EXPECT_EQ(position.points.size(), 4u);
    const auto location = attributes_of(position.header);
    EXPECT_TRUE(location.contains("AUTHOR"));
    EXPECT_TRUE(location.contains("VEX"));
    EXPECT_FALSE(location.contains("YEAR"));
    // Section lines stand in 3-D: along the position line, their depth divided by the
    // profile's own exaggeration.
    const auto& horizon = feature.parts.front();
    ASSERT_FALSE(horizon.points.empty());
    EXPECT_DOUBLE_EQ(horizon.points.front().x, position.points.front().x);
    EXPECT_DOUBLE_EQ(horizon.points.front().y, position.points.front().y);
    EXPECT_DOUBLE_EQ(horizon.points.front().z,
                     samples::sample_horizon_start_depth(profile, 0) / profile.exaggeration);
  }

  // Each stored profile hangs under the chosen Pirk element.
  std::vector<std::int64_t> linked;
  for (const auto& link : server_->pirk_links()) {
    if (link.parent_id == kProfilesLink && link.target_type == 1) linked.push_back(link.ref_id);
  }
  std::ranges::sort(linked);
  std::ranges::sort(feature_ids);
  EXPECT_EQ(linked, feature_ids);
}

TEST_F(ProfileUploadDoubleClick, TheSecondClickOfADoubleClickStartsNoSecondUpload) {
  ASSERT_NO_FATAL_FAILURE(apply_masks_of_every_kind());
  // The page knows the desktop's setting, not a default of its own.
  ASSERT_EQ(value("document.documentElement.dataset.doubleClickTime"), json("600000"));
  const std::size_t total = samples_.size();
  const std::string summary = "Status: " + std::to_string(total) + "/" + std::to_string(total) +
                              " Profiles successfully uploaded.";

  // The click itself disables the button, before the native side has even seen the call.
  EXPECT_EQ(click_upload(), (json{true, "Status: Uploading profiles ..."}));
  ASSERT_TRUE(page_->wait_for("document.querySelector('div.error > div').textContent === " +
                              js_string(summary)))
      << page_->status();
  ASSERT_EQ(value(std::string(upload_button) + ".disabled"), json(false));

  // The upload has ended, but the desktop still counts the next click as the first one's
  // double: it starts nothing.
  EXPECT_EQ(click_upload(), (json{false, summary}));
  ASSERT_TRUE(page_->wait_until_idle());
  EXPECT_EQ(server_->commits().size(), 1u);
  EXPECT_EQ(server_->uploads().size(), total);
}

TEST_F(ProfileUploadTwoClicks, ClicksFurtherApartThanTheDoubleClickTimeAreTwoUploads) {
  ASSERT_NO_FATAL_FAILURE(apply_masks_of_every_kind());
  const std::size_t total = samples_.size();
  for (std::size_t upload = 1; upload <= 2; ++upload) {
    SCOPED_TRACE(upload);
    EXPECT_EQ(click_upload(), (json{true, "Status: Uploading profiles ..."}));
    ASSERT_TRUE(page_->wait_for(std::string("!") + upload_button + ".disabled"));
    ASSERT_TRUE(page_->wait_until_idle());
    EXPECT_EQ(server_->commits().size(), upload);
    EXPECT_EQ(server_->uploads().size(), upload * total);
  }
}

// The upload sends only profiles the window shows, each with its own position line.
// Every sample location line carries the same AUTHOR: taken as the profiles' names, that value
// would send one position line under every profile. The scan stops and says which files give it,
// the window offers no profile, and an upload sends nothing until the names differ.
// While the scan of a newly chosen folder runs, the button still shows the folder before's
// profiles: a click then starts no upload, and the new folder's profiles are offered once shown.
TEST_F(ProfileUploadTwoClicks, NoUploadStartsWhileNamesCollideOrTheScanOfANewFolderRuns) {
  ASSERT_NO_FATAL_FAILURE(apply_masks_of_every_kind());
  ASSERT_EQ(samples_.size(), 4u);
  const auto status_reads = [this](const std::string& text) {
    return page_->wait_for("document.querySelector('div.error > div').textContent === " +
                           js_string("Status: " + text));
  };
  const auto button_reads = [this](std::size_t profiles) {
    return page_->wait_for(std::string(upload_button) + ".textContent === 'Upload " +
                           std::to_string(profiles) + " Profiles' && !" + upload_button +
                           ".disabled");
  };
  choose_radio("attribute");
  choose_in_row_of("attribute", "AUTHOR");
  const std::string collision =
      "Profile name 'Kel Quenby demo' is given by 4 location files: L_east.shp, L_north.shp, "
      "L_south.shp, L_west.shp; choose an attribute whose values differ";
  ASSERT_TRUE(status_reads(collision)) << page_->status();
  ASSERT_TRUE(page_->wait_until_idle());
  // The scan stopped before it sorted the folder's files: the view does not say that none of
  // them is unmatched.
  EXPECT_EQ(value("[...document.querySelectorAll('div.section > div')].find((d) =>"
                  " d.textContent.startsWith('Unmatched files')).textContent"),
            json("Unmatched files: not known: the scan failed"));
  // The refused upload keeps the scan's reason, which is why nothing can be uploaded.
  page_->record_status_texts();
  ASSERT_TRUE(page_->click_button("Upload 0 Profiles"));
  ASSERT_TRUE(page_->wait_until_idle());
  EXPECT_EQ(page_->recorded_status_texts(),
            (std::vector<std::string>{"Status: " + collision, "Status: Uploading profiles ...",
                                      "Status: " + collision}));
  EXPECT_TRUE(server_->commits().empty());
  choose_in_row_of("attribute", "NAME");
  ASSERT_TRUE(button_reads(4)) << page_->status();
  ASSERT_TRUE(page_->wait_until_idle());

  const fs::path second = work_->path() / "second";
  const auto written = samples::write_sample_profiles(second, {.profiles = 6});
  ASSERT_TRUE(written) << written.error();
  auto* masks = shell_->states().find<UserMaskState>();
  auto* folder = shell_->states().find<FolderState>();
  ASSERT_TRUE(masks != nullptr && folder != nullptr);
  const std::string status_before = page_->status();
  {
    // Holding the masks keeps the scan waiting, as a large folder's reading would.
    const auto held = masks->lock();
    ASSERT_TRUE(held);
    dialogs_.answer_folder(second);
    ASSERT_TRUE(page_->click_button("Select folder"));
    ASSERT_TRUE(testing::pump_until([&] { return **folder->lock() == second; }));
    EXPECT_EQ(value(std::string(upload_button) + ".textContent"), json("Upload 4 Profiles"));
    EXPECT_EQ(click_upload(), (json{true, status_before}));
  }
  ASSERT_TRUE(button_reads(6)) << page_->status();
  ASSERT_TRUE(page_->wait_until_idle());
  EXPECT_TRUE(server_->commits().empty());
  EXPECT_EQ(testing::upload_calls(*server_), 0u);
}

// The page's process hangs as the upload starts and is killed once the upload has ended: the end
// went to a page that was gone before the window knew it. The page loaded anew shows that end.
TEST_F(ProfileUploadTwoClicks, AnUploadThatEndsAsItsPageDiesIsShownByThePageLoadedAnew) {
  const kel_helper::tracing::ScopedCapture trace;
  ASSERT_NO_FATAL_FAILURE(apply_masks_of_every_kind());
  const std::size_t total = samples_.size();
  auto* masks = shell_->states().find<UserMaskState>();
  ASSERT_NE(masks, nullptr);
  {
    // Holding the masks keeps the upload from reading the scan until the page hangs.
    const auto held = masks->lock();
    ASSERT_TRUE(held);
    ASSERT_TRUE(page_->click_button("Upload " + std::to_string(total) + " Profiles"));
    ASSERT_NO_FATAL_FAILURE(testing::stop_web_processes());
  }
  ASSERT_TRUE(testing::pump_until([&] {
    return std::ranges::any_of(trace.events(), [](const auto& event) {
      return event.message.starts_with("command upload_profiles settled");
    });
  }));
  ASSERT_EQ(server_->uploads().size(), total);
  ASSERT_NO_FATAL_FAILURE(testing::kill_web_processes());

  ASSERT_NO_FATAL_FAILURE(wait_for_restarted_main_view());
  EXPECT_EQ(page_->status(), restarted_after_whole_upload());
  EXPECT_EQ(server_->commits().size(), 1u);
}

// The page is given the upload's end and dies right after: as the window receives the first call
// the page makes after that, the page's process is killed. Whatever the page did with the end
// before it died, the page loaded anew shows it, beside the word of the restart, and so does
// every page loaded anew after it until the user starts something new.
TEST_F(ProfileUploadTwoClicks, AnUploadsEndOutlivesThePageThatWasGivenIt) {
  const kel_helper::tracing::ScopedCapture trace;
  ASSERT_NO_FATAL_FAILURE(apply_masks_of_every_kind());
  const std::size_t total = samples_.size();
  const auto end_given = [&] {
    return std::ranges::any_of(trace.events(), [](const auto& event) {
      return event.message.starts_with("command upload_profiles settled");
    });
  };
  {
    testing::KillAtCommand kill(shell_->web_view(),
                                [&](const std::string&) { return end_given(); });
    ASSERT_TRUE(page_->click_button("Upload " + std::to_string(total) + " Profiles"));
    ASSERT_TRUE(testing::pump_until([&] { return !kill.killed_at().empty(); }));
  }
  ASSERT_EQ(server_->uploads().size(), total);
  ASSERT_NO_FATAL_FAILURE(wait_for_restarted_main_view());
  EXPECT_EQ(page_->status(), restarted_after_whole_upload());

  mark_page();
  ASSERT_NO_FATAL_FAILURE(testing::kill_web_processes());
  ASSERT_NO_FATAL_FAILURE(wait_for_restarted_main_view());
  EXPECT_EQ(page_->status(), restarted_after_whole_upload());
  EXPECT_EQ(server_->commits().size(), 1u);
}

// Masks the window shows are the masks the upload uses. Enter in a mask field applies them. An
// edited mask not yet applied is applied by the upload first: a mask whose scan fails uploads
// nothing and says why; one whose scan succeeds uploads what that scan found.
TEST_F(ProfileUploadTwoClicks, EnterAppliesTheMasksAndAnUploadAppliesAnEditedMaskFirst) {
  const std::size_t total = samples_.size();
  set_mask(0, "L_");
  ASSERT_NO_FATAL_FAILURE(choose_folder(work_->path() / "profiles", total));
  ASSERT_TRUE(
      page_->wait_for("document.querySelectorAll(\"input[spellcheck='false']\").length === 8"));
  auto* files = shell_->states().find<FileDataState>();
  ASSERT_NE(files, nullptr);
  const auto kind_files = [&] {
    const auto data = files->lock();
    return std::vector<std::size_t>{(*data)->horizon_files.size(), (*data)->fault_files.size()};
  };
  ASSERT_EQ(kind_files(), (std::vector<std::size_t>{0, 0}));

  // The key goes where a user's would: to the web view that has the window's focus, and there to
  // the horizon mask.
  set_mask(2, "H_");
  gtk_widget_grab_focus(GTK_WIDGET(shell_->web_view()));
  page_->evaluate("document.querySelectorAll(\"input[spellcheck='false']\")[2].focus(); true");
  testing::press_key(shell_->window(), GDK_KEY_Return);
  ASSERT_TRUE(page_->wait_for("document.body.textContent.includes('Horizon Lines (" +
                              std::to_string(total) + ")')"));
  ASSERT_TRUE(page_->wait_until_idle());
  EXPECT_EQ(kind_files(), (std::vector<std::size_t>{total, 0}));

  // A mask that does not compile: its scan fails, and nothing is uploaded.
  set_mask(4, "F_(");
  ASSERT_TRUE(page_->click_button("Upload " + std::to_string(total) + " Profiles"));
  ASSERT_TRUE(page_->wait_for(std::string("!") + upload_button + ".disabled"));
  ASSERT_TRUE(page_->wait_until_idle());
  EXPECT_NE(page_->status().find("F_("), std::string::npos) << page_->status();
  EXPECT_TRUE(server_->commits().empty());

  set_mask(4, "F_");
  ASSERT_TRUE(page_->click_button("Upload 0 Profiles"));
  const std::string summary = "Status: " + std::to_string(total) + "/" + std::to_string(total) +
                              " Profiles successfully uploaded.";
  ASSERT_TRUE(page_->wait_for("document.querySelector('div.error > div').textContent === " +
                              js_string(summary)))
      << page_->status();
  ASSERT_TRUE(page_->wait_until_idle());
  EXPECT_EQ(kind_files(), (std::vector<std::size_t>{total, total}));
  ASSERT_EQ(server_->commits().size(), 1u);
  const auto uploads = server_->uploads();
  ASSERT_EQ(uploads.size(), total);
  for (const auto& feature : uploads) {
    const auto& profile = sample(feature.collection.header.name());
    SCOPED_TRACE(profile.name);
    // Horizons and faults, then the position line; no misc lines, whose mask stayed empty.
    EXPECT_EQ(feature.parts.size(), profile.horizon_lines + profile.fault_lines + 1);
  }
}

// The page's process ends while the server holds the second profile's upload. The page loaded
// anew learns from the native side that the upload runs: its button is disabled and the status
// line says so. The upload then ends (the server goes away, which fails the held profile and
// those after it), and the new page shows that end as the page that started the upload would have.
TEST_F(ProfileUploadHeld, APageRestartedDuringAnUploadShowsTheUploadsEnd) {
  ASSERT_NO_FATAL_FAILURE(apply_masks_of_every_kind());
  const std::size_t total = samples_.size();
  ASSERT_TRUE(page_->click_button("Upload " + std::to_string(total) + " Profiles"));
  ASSERT_TRUE(testing::pump_until([this] { return testing::upload_calls(*server_) == 2; }));

  ASSERT_NO_FATAL_FAILURE(testing::kill_web_processes());
  ASSERT_TRUE(
      page_->wait_for("document.documentElement.dataset.viewRestarted === 'true' &&"
                      " document.querySelector('div.error > div')?.textContent === 'Status: "
                      "Uploading profiles ...'"))
      << page_->status();
  EXPECT_EQ(value(std::string(upload_button) + ".disabled"), json(true));

  server_->stop();
  const std::string ended =
      "Status: 1/" + std::to_string(total) + " Profiles successfully uploaded.";
  ASSERT_TRUE(page_->wait_for("document.querySelector('div.error > div').textContent.startsWith(" +
                              js_string(ended) + ")"))
      << page_->status();
  EXPECT_EQ(page_->status(), ended + "Show errors");
  EXPECT_EQ(value(std::string(upload_button) + ".disabled"), json(false));
  ASSERT_EQ(server_->uploads().size(), 1u);
}

// Closing the window while the server holds the second profile's upload asks first, also when
// the user quits a view that could not be restarted. Kept, the upload goes on and the window
// stays. Stopped, the held profile's call is cancelled, the upload ends, and then the window
// closes; the log says which profiles were stored in which commit, and the server holds exactly
// those.
TEST_F(ProfileUploadHeld, ClosingTheWindowDuringAnUploadAsksAndAStopEndsTheUploadFirst) {
  const kel_helper::tracing::ScopedCapture trace;
  ASSERT_NO_FATAL_FAILURE(apply_masks_of_every_kind());
  tick(1);  // "Add to Pirk tree"
  ASSERT_TRUE(page_->click_button("Upload " + std::to_string(samples_.size()) + " Profiles"));
  ASSERT_TRUE(testing::pump_until([this] { return testing::upload_calls(*server_) == 2; }));

  // The view ends and cannot be restarted while the upload runs. Quit asks about the upload, and
  // the upload kept, the window does not stay without a view: the question comes again.
  {
    const testing::KillAtLoadEvent second(shell_->web_view(), WEBKIT_LOAD_COMMITTED);
    ASSERT_NO_FATAL_FAILURE(testing::kill_web_processes());
    ASSERT_TRUE(testing::pump_until([this] { return dialogs_.open_questions() == 1; }));
  }
  for (const std::string answer : {"Quit", "Continue Upload"}) {
    ASSERT_TRUE(dialogs_.answer_question(answer)) << answer;
    ASSERT_TRUE(testing::pump_until([this] { return dialogs_.open_questions() == 1; }));
  }
  const auto restart_questions = dialogs_.questions_asked();
  ASSERT_EQ(restart_questions.size(), 3u);
  EXPECT_EQ(restart_questions[1].text, "An upload is running. Stop it and quit?");
  EXPECT_EQ(restart_questions[2].text, restart_questions[0].text);
  ASSERT_TRUE(dialogs_.answer_question("Retry"));
  // The restarted page shows the upload that still runs, and waits for its end.
  ASSERT_TRUE(
      page_->wait_for("document.documentElement.dataset.viewRestarted === 'true' &&"
                      " document.querySelector('div.error > div')?.textContent === "
                      "'Status: Uploading profiles ...'"));

  // Closing the window asks whatever the page shows: the native side knows the upload runs.
  struct Step {
    std::string answer;
    bool window_closes;
  };
  for (const Step& step : {Step{"Continue Upload", false}, Step{"Stop and Quit", true}}) {
    SCOPED_TRACE(step.answer);
    const std::size_t asked = dialogs_.questions_asked().size();
    gtk_window_close(shell_->window());
    ASSERT_TRUE(testing::pump_until(
        [&] { return shell_->window() == nullptr || dialogs_.questions_asked().size() > asked; }));
    ASSERT_EQ(dialogs_.questions_asked().size(), asked + 1);
    const auto question = dialogs_.questions_asked().back();
    EXPECT_EQ(question.text, "An upload is running. Stop it and quit?");
    EXPECT_EQ(question.answers, (std::vector<std::string>{"Continue Upload", "Stop and Quit"}));
    ASSERT_NE(shell_->window(), nullptr);
    ASSERT_TRUE(dialogs_.answer_question(step.answer));
    if (!step.window_closes) {
      EXPECT_NE(shell_->window(), nullptr);
      EXPECT_EQ(testing::upload_calls(*server_), 2u);
    }
  }
  ASSERT_TRUE(testing::pump_until([this] { return shell_->window() == nullptr; }));

  const auto commits = server_->commits();
  ASSERT_EQ(commits.size(), 1u);
  const auto uploads = server_->uploads();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(testing::upload_calls(*server_), 2u);
  const std::string stored = uploads[0].collection.header.name();
  EXPECT_EQ(server_->pirk_links().size(),
            1u + kel_testing::load_scenario(QUENBY_DEMO_SCENARIO)->pirk_links.size());
  std::vector<std::string> logged;
  for (const auto& event : trace.events()) {
    if (event.target == "quenby::shell" && event.message.starts_with("the upload")) {
      logged.push_back(event.message);
    }
  }
  EXPECT_EQ(logged, (std::vector<std::string>{"the upload was stopped as the window closed: 1 of " +
                                              std::to_string(samples_.size()) +
                                              " profiles were stored in commit " +
                                              std::to_string(commits[0].id) + ": " + stored}));
}

}  // namespace
}  // namespace quenby
