// The main view in the real window after a real login against the Kel test server: the
// set-up's choices, a scanned sample folder, masks, attributes, the class's reference system
// and the upload's argument record as it leaves the page for the native side.
// Needs a display (the test run provides a virtual one).
#include "support/main_view_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "kel_helper/tracing.hpp"
#include "kel_testing/child_server.hpp"
#include "kel_testing/fifo_wait.hpp"
#include "kel_testing/scenario.hpp"
#include "kel_testing/test_server.hpp"
#include "quenby/states.hpp"
#include "sample_profiles/sample_profiles.hpp"
#include "support/private_keyring.hpp"
#include "support/web_processes.hpp"

namespace quenby {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Holds back every upload_profiles call before the bridge sends it to the native side, keeps
// its exact argument record, and answers it as an upload of every profile would.
constexpr const char* capture_uploads = R"js((() => {
  window.uploadRecords = [];
  window.addEventListener("quenby:invoke", (event) => {
    const call = JSON.parse(event.detail);
    if (call.command !== "upload_profiles") return;
    event.stopImmediatePropagation();
    window.uploadRecords.push(call.args);
    window.answerUpload = (summary) => document.dispatchEvent(new CustomEvent("quenby:reply",
        { detail: JSON.stringify({ id: call.id, ok: JSON.stringify(summary) }) }));
  }, { capture: true });
  return true;
})())js";

class MainViewWindow : public testing::MainViewWindowTest {
 protected:
  static void SetUpTestSuite() {
    g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", TRUE);
    no_keyring_ = new testing::NoKeyring();
    auto work = kel_testing::TemporaryDirectory::create("quenby-main-view-window-");
    ASSERT_TRUE(work) << work.error();
    work_ = new kel_testing::TemporaryDirectory(std::move(*work));
    g_setenv("XDG_CONFIG_HOME", (work_->path() / "config").c_str(), TRUE);
    auto profiles = samples::write_sample_profiles(work_->path() / "profiles");
    ASSERT_TRUE(profiles) << profiles.error();
    profiles_ = profiles->size();
    // A shapefile that no mask matches.
    for (const char* extension : {".shp", ".shx", ".dbf"}) {
      fs::copy_file(work_->path() / "profiles" / (std::string("L_east") + extension),
                    work_->path() / "profiles" / (std::string("X_stray") + extension));
    }
    ASSERT_NO_FATAL_FAILURE(testing::start_gtk_and_server(QUENBY_DEMO_SCENARIO, server_));
  }

  static void TearDownTestSuite() {
    delete server_;
    delete work_;
    delete no_keyring_;
  }

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(open_and_log_in(
        work_->path() / "config", {.port = server_->port(), .ca_pem = server_->ca_pem_path()}));
  }

  void choose_folder() { MainViewWindowTest::choose_folder(work_->path() / "profiles", profiles_); }

  // Waits until the page loaded after the view's restart says so and shows the server's classes.
  void wait_for_the_restarted_page() {
    ASSERT_TRUE(
        page_->wait_for("document.querySelector('div.error > div')?.textContent === "
                        "'Status: The view stopped unexpectedly and was restarted.'"));
    ASSERT_TRUE(page_->wait_for(
        "document.querySelector('div.section > select')?.options[0].textContent === "
        "'Geological profiles'"));
    ASSERT_TRUE(page_->wait_until_idle());
  }

  // "Apply mask" is answered, and the native side holds no folder.
  void apply_mask_finds_no_folder() {
    ASSERT_TRUE(page_->click_button("Apply mask"));
    EXPECT_TRUE(
        page_->wait_for("document.querySelector('div.error > div').textContent === "
                        "'Status: No folder selected!'"));
    ASSERT_TRUE(page_->wait_until_idle());
  }

  static inline testing::NoKeyring* no_keyring_ = nullptr;
  static inline kel_testing::TemporaryDirectory* work_ = nullptr;
  static inline kel_testing::ChildServer* server_ = nullptr;
  static inline std::size_t profiles_ = 0;
};

TEST_F(MainViewWindow, SetUpFillsTheClassReferenceSystemAndPirkSelects) {
  EXPECT_EQ(option_texts("div.section > select"),
            (json{{"Geological profiles", "Cross sections (archive)"},
                  {"ETRS89 / UTM zone 32N", "DHDN / 3-degree Gauss-Kruger zone 3", "WGS 84"}}));
  tick(1);
  EXPECT_EQ(option_texts("tr > td > select"),
            (json{{"Upper Rhine Graben", "\u2800\u2800Profiles", "North German Basin"}}));
}

TEST_F(MainViewWindow, FolderAndMasksListProfilesFilesAndAttributes) {
  ASSERT_NO_FATAL_FAILURE(apply_masks_of_every_kind(work_->path() / "profiles", profiles_));
  EXPECT_TRUE(page_->wait_for("document.body.textContent.includes('Unmatched files: X_stray.shp')"))
      << page_->evaluate("document.body.textContent");
  EXPECT_EQ(value("[...document.querySelectorAll('ul.no_list')].map((u) => u.children.length)"),
            (json{profiles_, profiles_, profiles_, profiles_}));
  EXPECT_EQ(
      option_texts("select.multi_select")[0],
      (json{"*AUTHOR: String (4)", "*NAME: String (4)", "*VEX: Float (4)", "*YEAR: Int (4)"}));
  EXPECT_EQ(value(std::string(upload_button) + ".textContent"),
            json("Upload " + std::to_string(profiles_) + " Profiles"));

  // Excluding the first attribute grays it and flips the button's label.
  ASSERT_TRUE(page_->click_button("Remove Attribute"));
  EXPECT_EQ(value("document.querySelector('select.multi_select').options[0].className"),
            json("option_gray"));
  EXPECT_EQ(value("document.querySelector('select.multi_select + br + button').textContent"),
            json("Add Attribute"));
  EXPECT_TRUE(page_->save_screenshot("test-artifacts/main_view.png"));
}

// A hostile profile folder: a FIFO named as a location file's .prj. The scan ends with its
// refusal in the view instead of stalling the command worker, and "Reload" still gets its answer.
TEST_F(MainViewWindow, AFifoPrjEndsTheFolderScanAndReloadStillAnswers) {
  const fs::path hostile = work_->path() / "hostile";
  fs::create_directory(hostile);
  for (const char* extension : {".shp", ".shx", ".dbf"}) {
    fs::copy_file(work_->path() / "profiles" / (std::string("L_east") + extension),
                  hostile / (std::string("L_east") + extension));
  }
  const fs::path pipe = hostile / "L_east.prj";
  ASSERT_TRUE(kel_testing::make_fifo(pipe));
  const kel_testing::FifoReleaser releaser(kel_testing::kFifoBound, {pipe});

  set_mask(0, "L_");
  dialogs_.answer_folder(hostile);
  ASSERT_TRUE(page_->click_button("Select folder"));
  EXPECT_TRUE(page_->wait_for("document.body.textContent.includes(" +
                              json(pipe.string() + " is no file!").dump() + ")"))
      << page_->evaluate("document.body.textContent");
  ASSERT_TRUE(page_->wait_until_idle());
  ASSERT_TRUE(page_->click_button("Reload"));
  EXPECT_TRUE(page_->wait_until_idle());
}

// After every folder answer the window shows what the native side holds. A folder in which one
// location file lacks its index lists every profile, and the upload fails that one alone, naming
// the file. A folder whose scan fails shows that folder, no profiles and the scan's reason, and no
// longer the last upload's errors; a cancelled dialog shows no folder; another folder its own.
TEST_F(MainViewWindow, ShowsTheFolderProfilesAndErrorsTheNativeSideHoldsAfterEveryFolderAnswer) {
  const fs::path missing_index = work_->path() / "missing_index";
  fs::copy(work_->path() / "profiles", missing_index);
  fs::remove(missing_index / "L_east.shx");
  const fs::path broken = work_->path() / "broken";
  fs::copy(missing_index, broken);
  std::ofstream(broken / "L_\xff.shp") << "x";

  set_mask(0, "L_");
  ASSERT_NO_FATAL_FAILURE(MainViewWindowTest::choose_folder(missing_index, profiles_));
  ASSERT_TRUE(page_->click_button("Upload " + std::to_string(profiles_) + " Profiles"));
  ASSERT_TRUE(page_->wait_for("document.querySelector('div.error > div').textContent === " +
                              testing::js_string("Status: " + std::to_string(profiles_ - 1) + "/" +
                                                 std::to_string(profiles_) +
                                                 " Profiles successfully uploaded.Show errors")))
      << page_->status();
  ASSERT_TRUE(page_->wait_until_idle());
  ASSERT_TRUE(page_->click_button("Show errors"));
  ASSERT_TRUE(testing::pump_until([&] { return !dialogs_.messages_shown().empty(); }));
  const std::string errors = dialogs_.messages_shown().back().second;
  EXPECT_TRUE(errors.starts_with("east: ")) << errors;
  EXPECT_NE(errors.find("L_east.shx"), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;

  // The folder text, the upload button, the attribute lists, the status line and its button.
  const auto shown = [&] {
    return value(
        "[[...document.querySelectorAll('div.section')].find((d) =>"
        " d.textContent.startsWith('Select folder')).childNodes[2].textContent, " +
        std::string(upload_button) +
        ".textContent, document.querySelectorAll('select.multi_select').length,"
        " document.querySelector('div.error > div').textContent]");
  };
  struct Step {
    std::string label;
    std::optional<fs::path> chosen;
    json view;
  };
  const std::string all = "Upload " + std::to_string(profiles_) + " Profiles";
  const std::vector<Step> steps = {
      {"a folder whose scan fails",
       broken,
       {broken.string(), "Upload 0 Profiles", 0,
        "Status: File name is not valid UTF-8: L_\uFFFD.shp"}},
      {"the dialog cancelled",
       std::nullopt,
       {"", "Upload 0 Profiles", 0, "Status: No folder selected!"}},
      {"another folder",
       work_->path() / "profiles",
       {(work_->path() / "profiles").string(), all, 1, "Status: Mask applied"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    dialogs_.answer_folder(step.chosen);
    ASSERT_TRUE(page_->click_button("Select folder"));
    ASSERT_TRUE(page_->wait_until_idle());
    EXPECT_EQ(shown(), step.view);
  }
}

// The page's process ends, as a crash in the display's graphics driver ends it: the window loads
// the page anew, says so in the status line, shows the login it holds and no folder (the native
// side forgot the folder and masks a new page cannot show), and answers clicks again.
TEST_F(MainViewWindow, AViewWhoseProcessEndedIsRestartedAndAnswersClicksAgain) {
  struct Case {
    std::string label;
    std::function<void()> end_process;
  };
  const std::vector<Case> cases = {
      {"killed", testing::kill_web_processes},
      // A second end, once the first restart has loaded, restarts the view again.
      {"ended through WebKit after a first restart",
       [this] { webkit_web_view_terminate_web_process(shell_->web_view()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    set_mask(0, "L_");
    ASSERT_NO_FATAL_FAILURE(choose_folder());
    ASSERT_NO_FATAL_FAILURE(c.end_process());
    ASSERT_NO_FATAL_FAILURE(wait_for_the_restarted_page());
    // The shell restarts a view only once its restarted page has loaded whole.
    ASSERT_TRUE(
        testing::pump_until([this] { return !webkit_web_view_is_loading(shell_->web_view()); }));
    EXPECT_EQ(value("[[...document.querySelectorAll('div.section')].find((d) =>"
                    " d.textContent.startsWith('Select folder')).childNodes[2].textContent, " +
                    std::string(upload_button) + ".textContent]"),
              (json{"", "Upload 0 Profiles"}));
    EXPECT_EQ(page_->status(), "Status: The view stopped unexpectedly and was restarted.");

    ASSERT_NO_FATAL_FAILURE(apply_mask_finds_no_folder());
  }
}

// The page's process ends again while the restarted page loads: as its load starts, once its
// document is committed. The view is not restarted on its own; a native dialog over the window
// says so, and Retry restarts it, whereupon it answers clicks again; Quit closes the window.
// (A process that ends in its first few hundred milliseconds, before it has told WebKit its id,
// makes WebKit itself abort the application, whenever that happens; no test ends it there.)
TEST_F(MainViewWindow, AViewThatEndsAgainWhileItRestartsAsksToRetryOrQuit) {
  struct Case {
    std::string label;
    WebKitLoadEvent second_end;
    std::string answer;
  };
  // Quit last: it closes the window.
  const std::vector<Case> cases = {
      {"as the restarted page starts loading, then Retry", WEBKIT_LOAD_STARTED, "Retry"},
      {"once the restarted page is committed, then Retry", WEBKIT_LOAD_COMMITTED, "Retry"},
      {"once the restarted page is committed, then Quit", WEBKIT_LOAD_COMMITTED, "Quit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    {
      const testing::KillAtLoadEvent second(shell_->web_view(), c.second_end);
      ASSERT_NO_FATAL_FAILURE(testing::kill_web_processes());
      ASSERT_TRUE(testing::pump_until([&] { return dialogs_.open_questions() == 1; }));
      EXPECT_TRUE(second.killed());
    }
    const auto question = dialogs_.questions_asked().back();
    EXPECT_EQ(question.text, "The view stopped unexpectedly and could not be restarted.");
    EXPECT_EQ(question.answers, (std::vector<std::string>{"Retry", "Quit"}));
    EXPECT_EQ(question.title, gtk_window_get_title(shell_->window()));
    // No process is started for the view while the question is open. The ended one may still be
    // there as the question opens: WebKit learns of the end when the process's connection
    // closes, and the kernel ends the process after that.
    EXPECT_TRUE(testing::pump_until([] { return testing::web_processes().empty(); }));
    ASSERT_TRUE(dialogs_.answer_question(c.answer));
    if (c.answer == "Quit") {
      EXPECT_TRUE(testing::pump_until([this] { return shell_->window() == nullptr; }));
    } else {
      ASSERT_NO_FATAL_FAILURE(wait_for_the_restarted_page());
      ASSERT_NO_FATAL_FAILURE(apply_mask_finds_no_folder());
    }
  }
}

// The folder dialog is open while the page's process ends; the folder is chosen once the view
// has restarted. The choice was the page's that is gone: the native side keeps no folder, just as
// the new page shows none, and the new page's masks find no profiles in it.
TEST_F(MainViewWindow, AFolderChosenWhileTheViewRestartsIsNotKept) {
  const kel_helper::tracing::ScopedCapture trace;
  const auto folder_answered = [&] {
    return std::ranges::any_of(trace.events(), [](const auto& event) {
      return event.message.starts_with("command open_folder_dialog settled");
    });
  };
  set_mask(0, "L_");
  dialogs_.hold_next_folder(work_->path() / "profiles");
  ASSERT_TRUE(page_->click_button("Select folder"));
  ASSERT_TRUE(testing::pump_until([this] { return dialogs_.chooser_held(); }));

  ASSERT_NO_FATAL_FAILURE(testing::kill_web_processes());
  ASSERT_NO_FATAL_FAILURE(wait_for_the_restarted_page());
  dialogs_.release_chooser();
  ASSERT_TRUE(testing::pump_until(folder_answered));

  auto* folder = shell_->states().find<FolderState>();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(**folder->lock(), std::nullopt);
  EXPECT_EQ(value("[...document.querySelectorAll('div.section')].find((d) =>"
                  " d.textContent.startsWith('Select folder')).childNodes[2].textContent"),
            json(""));
  set_mask(0, "L_");
  ASSERT_NO_FATAL_FAILURE(apply_mask_finds_no_folder());
  EXPECT_EQ(value(std::string(upload_button) + ".textContent"), json("Upload 0 Profiles"));
}

TEST_F(MainViewWindow, UploadSendsTheClassReferenceSystemPirkAndIncludedAttributes) {
  set_mask(0, "L_");
  choose_folder();
  ASSERT_TRUE(page_->wait_for("document.querySelectorAll('select.multi_select').length >= 1"));
  // The second class keeps its profiles in the second reference system.
  choose("div.section > select", 1);
  ASSERT_TRUE(page_->wait_until_idle());
  ASSERT_TRUE(page_->click_button("Apply Class SRS"));
  EXPECT_EQ(value("document.querySelectorAll('div.section > select')[1].selectedIndex"), json(1));
  tick(1);
  choose("tr > td > select", 2);
  const auto pirk = option_texts("tr > td > select");
  ASSERT_EQ(pirk.size(), 1u);
  ASSERT_EQ(pirk[0].size(), 3u) << pirk.dump();
  ASSERT_TRUE(page_->wait_until_idle());
  ASSERT_TRUE(page_->click_button("Remove Attribute"));
  page_->evaluate(capture_uploads);
  ASSERT_TRUE(page_->click_button("Upload " + std::to_string(profiles_) + " Profiles"));
  ASSERT_TRUE(page_->wait_for("window.uploadRecords.length === 1"));
  EXPECT_EQ(value(std::string(upload_button) + ".disabled"), json(true));

  const json record = value("window.uploadRecords[0]");
  const json attributes = json::parse(record.at("selectedAttributes").get<std::string>());
  EXPECT_EQ(record, (json{{"selectedSrsIndex", 1},
                          {"commitMessage", "mass profile import"},
                          {"selectedAttributes", record.at("selectedAttributes")},
                          {"autoCreateAttributes", false},
                          {"linkToPirk", 2},
                          {"gatekind", 0.05}}));
  ASSERT_EQ(attributes.size(), 4u);
  json names = json::array();
  for (const auto& pair : attributes[0]) names.push_back(pair[0]);
  EXPECT_EQ(names, (json{"NAME", "VEX", "YEAR"}));
  EXPECT_EQ(attributes[0][0][1], (json{4, nullptr, "String"}));

  page_->evaluate("window.answerUpload([3, 4, ['p4: failed']]); true");
  ASSERT_TRUE(
      page_->wait_for("document.querySelector('div.error > div').textContent === "
                      "'Status: 3/4 Profiles successfully uploaded.Show errors'"));
  EXPECT_EQ(value(std::string(upload_button) + ".disabled"), json(false));
}

// A server that answers the login and some of the set-up's calls, but not the feature-class
// list (its call fails as a call without an answer in time does).
class MainViewSetUpFault : public testing::OwnServerWindowTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(make_work_folder("quenby-set-up-fault-window-"));
    auto scenario = kel_testing::load_scenario(QUENBY_DEMO_SCENARIO);
    ASSERT_TRUE(scenario) << scenario.error().message;
    scenario->faults.push_back(unanswered_class_list);
    auto server = kel_testing::TestServer::start(*scenario);
    ASSERT_TRUE(server) << server.error().message;
    server_.emplace(std::move(*server));
    ASSERT_NO_FATAL_FAILURE(open_and_log_in(config_folder(), login()));
  }

  void TearDown() override {
    page_.reset();
    shell_.reset();
    server_.reset();
  }

  testing::ServerLogin login() const {
    return {.port = server_->port(), .ca_pem = server_->ca_pem_path()};
  }

  // What the view shows of the set-up: the class and reference-system choices, and the note
  // beside "Reload" (null without one).
  json set_up_shown() {
    return value(
        "[[...document.querySelectorAll('div.section > select')].map((s) =>"
        " [...s.options].map((o) => o.textContent)),"
        " document.querySelector('.set_up_failure')?.textContent ?? null]");
  }

  static inline const kel_testing::Fault unanswered_class_list = [] {
    kel_testing::Fault fault;
    fault.method = kel_testing::Method::get_feature_class_descriptions;
    fault.times = 1;
    fault.status = kel_testing::StatusFault{4, "Deadline Exceeded"};
    return fault;
  }();
  std::optional<kel_testing::TestServer> server_;
};

// The failed set-up leaves no "Loading ...", keeps in sight which call failed, and neither
// "Reload" nor a new login is out of reach: both load the view once the server answers, and the
// status line no longer says that loading failed.
TEST_F(MainViewSetUpFault, AFailedSetUpStopsLoadingNamesTheCallAndOffersToTryAgain) {
  const std::string reason = "Loading the feature classes failed: status: DeadlineExceeded";
  const json classes = {"Geological profiles", "Cross sections (archive)"};
  const json systems = {"ETRS89 / UTM zone 32N", "DHDN / 3-degree Gauss-Kruger zone 3", "WGS 84"};
  const auto shown_failure = [&](const json& lists) {
    const json shown = set_up_shown();
    EXPECT_EQ(shown.at(0), lists);
    const std::string note = shown.at(1).is_string() ? shown.at(1).get<std::string>() : "";
    EXPECT_TRUE(note.starts_with(" " + reason)) << shown.dump();
    EXPECT_TRUE(note.ends_with("Log in again")) << shown.dump();
    EXPECT_NE(page_->status(), "Status: No userdata retrieved");
  };
  ASSERT_NO_FATAL_FAILURE(shown_failure(json{json::array(), json::array()}));
  const auto failure_in_status = [&] { return page_->status().starts_with("Status: " + reason); };

  // A new login with the same values: the form is filled from the stored login but for the
  // password, which was not saved. The failure was the login's the user left.
  ASSERT_TRUE(page_->click_button("Log in again"));
  ASSERT_TRUE(page_->wait_for(
      "[...document.querySelectorAll('button')].some((b) => b.textContent === 'Connect')"));
  ASSERT_TRUE(page_->wait_until_idle());
  EXPECT_FALSE(failure_in_status()) << page_->status();
  ASSERT_TRUE(
      page_->wait_for("document.querySelector('div.section tr:nth-child(1) td:nth-child(2) input')"
                      ".value === 'localhost'"));
  testing::type_login(*page_, login());
  ASSERT_TRUE(page_->click_button("Connect"));
  ASSERT_TRUE(
      page_->wait_for("document.querySelector('div.section > select')?.options[0]"
                      "?.textContent === 'Geological profiles'"))
      << page_->status();
  ASSERT_TRUE(page_->wait_until_idle());
  EXPECT_EQ(set_up_shown(), (json{{classes, systems}, nullptr}));

  // Reload fails the same way: the lists the native side still holds stay; Reload again loads.
  ASSERT_TRUE(server_->add_fault(unanswered_class_list));
  ASSERT_TRUE(page_->click_button("Reload"));
  ASSERT_TRUE(page_->wait_for("document.querySelector('.set_up_failure') !== null"));
  ASSERT_TRUE(page_->wait_until_idle());
  ASSERT_NO_FATAL_FAILURE(shown_failure(json{classes, systems}));
  ASSERT_TRUE(failure_in_status()) << page_->status();
  ASSERT_TRUE(page_->click_button("Reload"));
  ASSERT_TRUE(page_->wait_for("document.querySelector('.set_up_failure') === null"));
  ASSERT_TRUE(page_->wait_until_idle());
  EXPECT_EQ(set_up_shown(), (json{{classes, systems}, nullptr}));
  EXPECT_EQ(page_->status(), "Status: Metadata loaded");
}

}  // namespace
}  // namespace quenby
